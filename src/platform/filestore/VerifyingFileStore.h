#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/filestore/FileStore.h"

namespace kavlo {

class TaskSystem;

// A file store that lets a download land only when its body is what its name claims. The inner
// store downloads to a file beside the destination (".<name>.verify.part"); the check reads that
// file on a worker, and only then is it renamed onto the destination. A body the check refuses is
// removed and the download ends Faulted with WrongContent and the check's reason, so nothing is
// kept and the next request fetches again. Destinations the check does not cover pass through.
class VerifyingFileStore : public FileStore {
  public:
    // Blocking, on a worker: "" when `file` is fit to land as `destination`, else the reason
    // ("the file is not a PDF document: ...").
    using Check = std::function<std::string(const std::filesystem::path& file,
                                            const std::filesystem::path& destination)>;
    // Whether downloads to `destination` are checked at all.
    using Covers = std::function<bool(const std::filesystem::path& destination)>;

    VerifyingFileStore(std::unique_ptr<FileStore> inner, TaskSystem& tasks, Covers covers,
                       Check check);
    ~VerifyingFileStore() override;

    void DownloadToFile(const std::string& objectUrl, const std::string& destinationFileUrl,
                        ProgressHandler onProgress, CompletionHandler onComplete,
                        std::optional<CancellationToken> cancellation = std::nullopt) override;

    // The staging file of a destination.
    static std::filesystem::path StagingPath(const std::filesystem::path& destination);

  private:
    std::unique_ptr<FileStore> inner_;
    TaskSystem& tasks_;
    Covers covers_;
    Check check_;
    std::shared_ptr<bool> alive_;
};

}  // namespace kavlo
