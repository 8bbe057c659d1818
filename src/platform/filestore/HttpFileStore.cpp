/*
 * Maps object URLs to HTTP URLs and downloads them on the task system's workers. DownloadToFile
 * only queues the work through active_; on the worker, Fetch resolves both addresses, runs the
 * blocking HttpTransfer and turns its outcome into a DownloadResult. Progress travels back through
 * a ProgressPoster.
 */
#include "platform/filestore/HttpFileStore.h"

#include <stdexcept>

#include "platform/filestore/FileStoreUrls.h"
#include "platform/filestore/ProgressPoster.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

HttpFileStore::Options HttpFileStore::OptionsFromConfiguration(const Configuration& config) {
    Options options;
    options.baseUrl = config.GetString("filestore.baseUrl");
    options.transfer = HttpTransfer::OptionsFromConfiguration(config);
    return options;
}

HttpFileStore::HttpFileStore(TaskSystem& tasks, Options options)
    : tasks_(tasks), options_(std::move(options)) {
    // An empty base URL has no scheme, so a missing setting throws here too, before any download
    // can start.
    const std::string scheme = UrlScheme(options_.baseUrl);
    if (scheme != "http" && scheme != "https")
        throw std::invalid_argument(
            "The file store's base URL must be an http or https URL, not \"" + options_.baseUrl +
            "\"");
    while (!options_.baseUrl.empty() && options_.baseUrl.back() == '/') options_.baseUrl.pop_back();
}

// Queued jobs hold `this` and use options_ and tasks_, so they must have ended before the members
// are destroyed.
HttpFileStore::~HttpFileStore() { active_.CancelAllAndWait(); }

std::optional<std::string> HttpFileStore::HttpUrlOf(const std::string& objectUrl,
                                                    std::string* error) const {
    const auto location = ParseObjectUrl(objectUrl, error);
    if (!location) return std::nullopt;
    // The search resumes where the host was inserted. This ends because a valid bucket name cannot
    // contain braces and so cannot form a new "{host}".
    std::string url = options_.baseUrl;
    for (size_t at = url.find("{host}"); at != std::string::npos; at = url.find("{host}", at))
        url.replace(at, 6, location->host);
    for (const auto& segment : location->segments) url += "/" + PercentEncodeSegment(segment);
    return url;
}

void HttpFileStore::DownloadToFile(const std::string& objectUrl,
                                   const std::string& destinationFileUrl,
                                   ProgressHandler onProgress, CompletionHandler onComplete,
                                   std::optional<CancellationToken> cancellation) {
    // The strings are captured by value because the job may run after the caller's arguments are
    // gone. The lambda is mutable so that it can move the progress handler out, which makes it
    // good for one run only.
    active_.Run(
        tasks_, cancellation.value_or(CancellationToken()),
        [this, objectUrl, destinationFileUrl,
         onProgress = std::move(onProgress)](const CancellationToken& cancel) mutable {
            return Fetch(objectUrl, destinationFileUrl, cancel, std::move(onProgress));
        },
        std::move(onComplete));
}

DownloadResult HttpFileStore::Fetch(const std::string& objectUrl,
                                    const std::string& destinationFileUrl,
                                    const CancellationToken& cancel, ProgressHandler onProgress) {
    DownloadResult result;
    // Fills in the shared `result` instead of a new one, so the HTTP status and byte count stored
    // before a failed transfer is reported stay in it.
    auto fault = [&](FileStoreError error, const std::string& why) {
        result.status = error == FileStoreError::Cancelled ? DownloadStatus::Cancelled
                                                           : DownloadStatus::Faulted;
        result.error = error;
        result.message = error == FileStoreError::Cancelled
                             ? "Download of " + objectUrl + " was cancelled"
                             : "Download of " + objectUrl + " failed: " + why;
        return result;
    };
    std::string why;
    const auto url = HttpUrlOf(objectUrl, &why);
    if (!url) return fault(FileStoreError::InvalidUrl, why);
    const auto destination = PathFromFileUrl(destinationFileUrl, &why);
    if (!destination) return fault(FileStoreError::InvalidUrl, why);

    ProgressPoster progress(tasks_, std::move(onProgress));
    const HttpTransfer::Result transfer = HttpTransfer::Download(
        *url, *destination, options_.transfer,
        [&](int64_t bytes, int64_t total) { progress.Report(bytes, total); }, cancel);
    result.httpStatus = transfer.httpStatus;
    result.bytesTransferred = transfer.bytesTransferred;
    if (!transfer.Ok()) return fault(transfer.error, transfer.message);
    // Sent only after Ok(), when the transfer has already renamed the finished file into place.
    progress.Final(transfer.bytesTransferred, transfer.totalBytes);
    return result;
}

}  // namespace kavlo
