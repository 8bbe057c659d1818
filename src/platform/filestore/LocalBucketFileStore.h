#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/filestore/ActiveDownloads.h"
#include "platform/filestore/FileStore.h"

namespace kavlo {

class Configuration;
class TaskSystem;

// The embedded file store: bucket "gs://HOST" is the folder `root`/HOST, and an object is the
// file at its path inside that folder. Copies run on the task system's workers.
class LocalBucketFileStore : public FileStore {
  public:
    struct Options {
        std::filesystem::path root;   // holds one folder per bucket host
        bool durable = true;          // flush the copy to the disk before renaming it
        size_t chunkBytes = 1 << 20;  // copied between two progress checks
    };

    // root = "filestore.localRoot", default <dataFolder>/bucket; durable = "filestore.durable".
    static Options OptionsFromConfiguration(const Configuration& config,
                                            const std::filesystem::path& dataFolder);

    LocalBucketFileStore(TaskSystem& tasks, Options options);
    // Cancels the downloads still running and waits for their workers to let go.
    ~LocalBucketFileStore() override;

    // The folder that bucket `host` maps to.
    std::filesystem::path BucketFolder(const std::string& host) const {
        return options_.root / host;
    }

    // Faults: InvalidUrl (not a gs:// URL of a valid bucket and object, bad destination),
    // ObjectNotFound (no regular file there), LocalIo (destination folder missing or not
    // writable, read or write error), Truncated (the object shrank while it was copied).
    void DownloadToFile(const std::string& objectUrl, const std::string& destinationFileUrl,
                        ProgressHandler onProgress, CompletionHandler onComplete,
                        std::optional<CancellationToken> cancellation = std::nullopt) override;

  private:
    DownloadResult Copy(const std::string& objectUrl, const std::string& destinationFileUrl,
                        const CancellationToken& cancel, ProgressHandler onProgress);

    TaskSystem& tasks_;
    Options options_;
    ActiveDownloads active_;
};

}  // namespace kavlo
