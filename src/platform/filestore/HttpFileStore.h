#pragma once

#include <optional>
#include <string>

#include "platform/filestore/ActiveDownloads.h"
#include "platform/filestore/FileStore.h"
#include "platform/filestore/HttpTransfer.h"

namespace kavlo {

class Configuration;
class TaskSystem;

// The file store over HTTP(S): object "gs://HOST/a/b c.pdf" is fetched from
// baseUrl + "/a/b%20c.pdf", each path segment percent-encoded. "{host}" in the base URL stands for
// the bucket's host, so one setting serves several buckets ("https://cdn.example.org/{host}").
// Transfers run on the task system's workers through libcurl.
class HttpFileStore : public FileStore {
  public:
    struct Options {
        std::string baseUrl;  // http:// or https://, no trailing "/" needed
        HttpTransfer::Options transfer;
    };

    // baseUrl = "filestore.baseUrl"; the transfer limits as HttpTransfer reads them.
    static Options OptionsFromConfiguration(const Configuration& config);

    // Throws std::invalid_argument when the base URL is not an http(s) URL.
    HttpFileStore(TaskSystem& tasks, Options options);
    // Cancels the downloads still running and waits for their workers to let go.
    ~HttpFileStore() override;

    // The HTTP URL an object URL maps to; nothing (and `error`) when the object URL is invalid.
    virtual std::optional<std::string> HttpUrlOf(const std::string& objectUrl,
                                                 std::string* error = nullptr) const;

    // Faults as HttpTransfer::Download reports them, plus InvalidUrl for a bad object URL or
    // destination.
    void DownloadToFile(const std::string& objectUrl, const std::string& destinationFileUrl,
                        ProgressHandler onProgress, CompletionHandler onComplete,
                        std::optional<CancellationToken> cancellation = std::nullopt) override;

  protected:
    // For a subclass's destructor: no worker uses the store after this.
    void StopDownloads() { active_.CancelAllAndWait(); }

  private:
    DownloadResult Fetch(const std::string& objectUrl, const std::string& destinationFileUrl,
                         const CancellationToken& cancel, ProgressHandler onProgress);

    TaskSystem& tasks_;
    Options options_;
    ActiveDownloads active_;
};

}  // namespace kavlo
