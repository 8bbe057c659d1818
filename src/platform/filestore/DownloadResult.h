#pragma once

#include <cstdint>
#include <string>

namespace kavlo {

enum class DownloadStatus { Completed, Faulted, Cancelled };

// Why a download did not complete. The closed set every file store adapter maps its backend's
// errors to; `message` carries the readable text.
enum class FileStoreError {
    None,
    InvalidUrl,      // the object URL or the destination is not one the store accepts
    ObjectNotFound,  // no object at that location (HTTP 404, no file in the bucket folder)
    HttpStatus,      // any other HTTP status of 400 and above
    Network,         // connection refused, name not resolved, TLS failure, connection reset
    Stalled,         // no progress above the low-speed limit for the configured time
    Truncated,       // the body ended before the announced length
    LocalIo,         // the destination cannot be written (folder missing or read-only, disk full)
    Cancelled,       // the caller's cancellation token was set
    WrongContent,    // the body arrived whole but is not what its name claims (VerifyingFileStore)
    TooLarge,        // the body is longer than the caller's limit
};

// How one download ended. `message` is the text an exception of the download would carry: it
// names the object and says what went wrong, in full sentences, ready for an error log line.
struct DownloadResult {
    DownloadStatus status = DownloadStatus::Completed;
    FileStoreError error = FileStoreError::None;
    std::string message;
    int httpStatus = 0;  // the server's status when one was received, else 0
    int64_t bytesTransferred = 0;

    bool Completed() const { return status == DownloadStatus::Completed; }
    bool Faulted() const { return status == DownloadStatus::Faulted; }
    bool Cancelled() const { return status == DownloadStatus::Cancelled; }
};

const char* ToString(FileStoreError error);

}  // namespace kavlo
