#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/filestore/CancellationToken.h"
#include "platform/filestore/DownloadResult.h"

namespace kavlo {

// The cloud file store: objects named by "gs://HOST/path" URLs, downloaded to local files.
//
// Every download writes to a temporary file beside the destination and renames it into place
// only when the object arrived whole (and, where the source announced a length, of exactly that
// length). A download that fails, is cut short or is cancelled leaves nothing at the destination
// and never replaces a file that was there.
class FileStore {
  public:
    // Bytes received so far and the object's total size; the total is -1 while the source has not
    // announced one. Main thread, in order, throttled; the last report, sent just before a
    // completed download's completion, has bytesTransferred == totalBytes.
    using ProgressHandler = std::function<void(int64_t bytesTransferred, int64_t totalBytes)>;
    // Exactly once per download, on the main thread, after every progress report of it.
    using CompletionHandler = std::function<void(const DownloadResult&)>;

    virtual ~FileStore() = default;

    // Main thread. Starts downloading the object at `objectUrl` ("gs://HOST/path/to/object") to
    // the local file named by `destinationFileUrl` ("file:///abs/path", "file://" + an absolute
    // path, or a plain absolute path). Returns at once; the outcome always arrives through
    // `onComplete`, never before this call returns. The destination's folder must exist.
    // Faulted downloads carry an error code and a message; a cancelled token ends the download as
    // Cancelled. Handlers may be empty.
    virtual void DownloadToFile(const std::string& objectUrl, const std::string& destinationFileUrl,
                                ProgressHandler onProgress, CompletionHandler onComplete,
                                std::optional<CancellationToken> cancellation = std::nullopt) = 0;
};

}  // namespace kavlo
