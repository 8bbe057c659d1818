#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/filestore/CancellationToken.h"
#include "platform/filestore/DownloadResult.h"

namespace kavlo {

class Configuration;

// One blocking HTTP(S) GET of a URL into a local file, through libcurl. The body goes to a
// temporary file beside the destination, renamed onto it only when the transfer ended well and
// the body has the announced length. Used by the HTTP file store and the picture downloader, on
// worker threads.
class HttpTransfer {
  public:
    struct Options {
        std::chrono::seconds connectTimeout{15};
        // The transfer fails as Stalled when it moves fewer than lowSpeedLimit bytes a second
        // for lowSpeedTime.
        int64_t lowSpeedLimit = 1;
        std::chrono::seconds lowSpeedTime{30};
        bool durable = true;  // flush to the disk before the rename
        int maxRedirects = 5;
        // The largest body taken (0: no limit): a longer one, announced or arriving, ends the
        // transfer as TooLarge before more of it is written.
        int64_t maxBytes = 0;
        // Requests signed with AWS Signature V4 as libcurl makes it, e.g. "aws:amz:REGION:s3",
        // with this key pair; "" sends them unsigned. The secret reaches no message.
        std::string awsSigV4;
        std::string accessKeyId;
        std::string secretAccessKey;
    };

    struct Result {
        FileStoreError error = FileStoreError::None;
        std::string message;  // why it failed, without the URL (callers name the object)
        int httpStatus = 0;
        int64_t bytesTransferred = 0;
        // The announced length (-1 when none was); after a good transfer, the length received.
        int64_t totalBytes = -1;

        bool Ok() const { return error == FileStoreError::None; }
    };

    // Bytes so far and the announced length (-1 when unknown), on the transferring thread, after
    // each piece of the body is written. The caller sends its own final report from the Result.
    using Progress = std::function<void(int64_t bytesTransferred, int64_t totalBytes)>;

    // Keys "filestore.connectTimeout", "filestore.lowSpeedLimit", "filestore.lowSpeedTime" (whole
    // seconds and bytes a second) and "filestore.durable".
    static Options OptionsFromConfiguration(const Configuration& config);

    // Blocking; any thread. Only http and https are fetched, redirects included; loopback
    // addresses never go through a proxy. Error codes: InvalidUrl, ObjectNotFound (404),
    // HttpStatus (other >= 400), Network, Stalled, Truncated, LocalIo, Cancelled. The destination's
    // folder is checked before any request is made.
    static Result Download(const std::string& url, const std::filesystem::path& destination,
                           const Options& options, const Progress& progress,
                           const CancellationToken& cancel);
};

}  // namespace kavlo
