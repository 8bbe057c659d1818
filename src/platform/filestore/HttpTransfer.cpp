/*
 * Performs one blocking GET with libcurl and stores the body through a PartFile. Download checks
 * its input, opens the part file, sets up the handle and runs it; meanwhile OnWrite and
 * OnTransferInfo are called on the same thread and share a TransferState with it. Afterwards the
 * curl code, the HTTP status and the flags the callbacks left are translated into a
 * FileStoreError. The destination is replaced by the commit at the very end, once the length has
 * been checked.
 */
#include "platform/filestore/HttpTransfer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/filestore/FileStoreUrls.h"
#include "platform/filestore/PartFile.h"
#include "platform/services/Configuration.h"

namespace kavlo {
namespace {

// libcurl's global setup has to be complete before handles are used. call_once makes workers that
// arrive together wait until the first has finished it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Loopback never goes through a proxy (tests, a server on this machine); the rest follows the
// environment's no_proxy list.
std::string NoProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* env = std::getenv(name); env && *env) {
            list = std::string(env) + "," + list;
            break;
        }
    }
    return list;
}

// What the callbacks share with Download. The pointers are borrowed and must stay valid until
// curl_easy_perform returns. `total` is -1 while the length is unknown, and a `maxBytes` of 0
// means no limit.
struct TransferState {
    CURL* curl = nullptr;
    PartFile* part = nullptr;
    const HttpTransfer::Progress* progress = nullptr;
    const CancellationToken* cancel = nullptr;
    int64_t total = -1;
    int64_t maxBytes = 0;
    bool started = false;
    bool tooLarge = false;
    std::string writeError;
};

// Returning fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR. Cancellation,
// an oversized body and a failed write all leave this way, so `tooLarge` and `writeError` record
// which one it was for Download to sort out.
size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t bytes = size * count;
    // The headers have been read by the time the first piece of the body arrives, so the announced
    // length is available now and needs asking for only once.
    if (!state->started) {
        state->started = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(state->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            state->total = length;
    }
    if (state->cancel->IsCancelled()) return 0;
    // With a limit of 1000, an announced 1200 stops before anything is written. Without an
    // announcement, 900 bytes written plus 200 arriving make 1100 and stop too; exactly 1000
    // passes.
    if (state->maxBytes > 0 &&
        (state->total > state->maxBytes ||
         state->part->BytesWritten() + static_cast<int64_t>(bytes) > state->maxBytes)) {
        state->tooLarge = true;
        return 0;
    }
    if (!state->part->Write(data, bytes, &state->writeError)) return 0;
    // An empty std::function would throw when called, so a caller that wants no progress may pass
    // one.
    if (*state->progress) (*state->progress)(state->part->BytesWritten(), state->total);
    return bytes;
}

// libcurl also calls this while no data arrives, so a cancellation is noticed during connecting or
// a stall, when OnWrite is not called. A non-zero return ends the transfer with
// CURLE_ABORTED_BY_CALLBACK.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* state = static_cast<TransferState*>(user);
    return state->cancel->IsCancelled() ? 1 : 0;
}

HttpTransfer::Result Failure(FileStoreError error, std::string message) {
    HttpTransfer::Result result;
    result.error = error;
    result.message = std::move(message);
    return result;
}

}  // namespace

HttpTransfer::Options HttpTransfer::OptionsFromConfiguration(const Configuration& config) {
    Options options;
    constexpr double Day = 86400;
    // The casts drop fractions, so 2.9 means 2 seconds. A connect timeout of 0 selects libcurl's
    // own default, and a low-speed limit or time of 0 turns the stall check off.
    options.connectTimeout = std::chrono::seconds(
        static_cast<int64_t>(config.GetNumber("filestore.connectTimeout", 15, 0, Day)));
    options.lowSpeedLimit =
        static_cast<int64_t>(config.GetNumber("filestore.lowSpeedLimit", 1, 0, 1e12));
    options.lowSpeedTime = std::chrono::seconds(
        static_cast<int64_t>(config.GetNumber("filestore.lowSpeedTime", 30, 0, Day)));
    options.durable = config.GetBool("filestore.durable", true);
    return options;
}

HttpTransfer::Result HttpTransfer::Download(const std::string& url,
                                            const std::filesystem::path& destination,
                                            const Options& options, const Progress& progress,
                                            const CancellationToken& cancel) {
    const std::string scheme = UrlScheme(url);
    if (scheme != "http" && scheme != "https")
        return Failure(FileStoreError::InvalidUrl, "only http and https URLs are fetched");
    if (cancel.IsCancelled())
        return Failure(FileStoreError::Cancelled, "the download was cancelled");

    std::string why;
    // Opened before libcurl is set up, so a destination that cannot be written fails without a
    // request reaching the server.
    auto part = PartFile::CreateBeside(destination, &why);
    if (!part) return Failure(FileStoreError::LocalIo, why);
    if (options.durable) part->StartWritebackEarly();

    GlobalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return Failure(FileStoreError::Network, "cannot start an HTTP transfer");

    TransferState state;
    state.curl = curl.get();
    state.part = part.get();
    state.progress = &progress;
    state.cancel = &cancel;
    state.maxBytes = options.maxBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const std::string noProxy = NoProxyList();

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Applies the same scheme limit to redirects, so a server cannot send the transfer on to
    // another protocol such as file or ftp.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    // Transfers run on worker threads, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.lowSpeedLimit));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    // Ends the transfer on a status of 400 or more, so that the server's error page is not written
    // to the part file as if it were the object.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Kavlo");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    // libcurl skips the transfer-info callback unless progress is switched on, and cancellation
    // during a stall depends on that callback.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);

    // libcurl keeps the pointer to the header list without copying it, so the owner is declared
    // outside the `if` to live through curl_easy_perform.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    if (!options.awsSigV4.empty()) {
        curl_easy_setopt(c, CURLOPT_AWS_SIGV4, options.awsSigV4.c_str());
        curl_easy_setopt(c, CURLOPT_USERNAME, options.accessKeyId.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, options.secretAccessKey.c_str());
        // The hash of the empty body a GET sends, which S3 wants named.
        headers.reset(curl_slist_append(nullptr,
                                        "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb924"
                                        "27ae41e4649b934ca495991b7852b855"));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // OnWrite never ran, as with an empty body, so the length is still to be fetched. An announced
    // length of 0 then matches the 0 bytes received and the empty file is committed.
    if (!state.started) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            state.total = length;
    }

    Result result;
    result.httpStatus = static_cast<int>(status);
    result.bytesTransferred = part->BytesWritten();
    result.totalBytes = state.total;
    // libcurl does not fill the buffer for every error; the generic text for the code stands in
    // when it is empty.
    const std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);

    auto fail = [&](FileStoreError error, std::string message) {
        result.error = error;
        result.message = std::move(message);
        return result;
    };
    // Cancellation is reported only for the codes it can lead to, so a 404 or a timeout keeps its
    // own error. CURLE_OK is included because the token may be set after the last byte, while the
    // file can still be withheld.
    if (cancel.IsCancelled() &&
        (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR || code == CURLE_OK))
        return fail(FileStoreError::Cancelled, "the download was cancelled");
    switch (code) {
        case CURLE_OK:
            break;
        case CURLE_HTTP_RETURNED_ERROR:
            if (status == 404)
                return fail(FileStoreError::ObjectNotFound,
                            "the object does not exist (HTTP status 404)");
            return fail(FileStoreError::HttpStatus,
                        "the server answered with HTTP status " + std::to_string(status));
        case CURLE_WRITE_ERROR:
            // The cancelled case has been handled above, which leaves the size limit and the
            // failed write as the reasons OnWrite refused a piece.
            if (state.tooLarge)
                return fail(
                    FileStoreError::TooLarge,
                    "the body is larger than " + std::to_string(options.maxBytes) + " bytes");
            return fail(FileStoreError::LocalIo,
                        state.writeError.empty() ? detail : state.writeError);
        case CURLE_PARTIAL_FILE:
            return fail(FileStoreError::Truncated,
                        "the connection closed after " + std::to_string(result.bytesTransferred) +
                            " of " + std::to_string(state.total) + " bytes");
        // libcurl uses one code for a connect timeout and for the low-speed limit. The connect
        // time stays 0 until a connection exists, which tells an unreachable server from a stalled
        // transfer.
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connectTime = 0;
            curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime);
            if (connectTime > 0)
                return fail(FileStoreError::Stalled, "the transfer stalled after " +
                                                         std::to_string(result.bytesTransferred) +
                                                         " bytes (" + detail + ")");
            return fail(FileStoreError::Network, "cannot connect to the server (" + detail + ")");
        }
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return fail(FileStoreError::InvalidUrl, detail);
        default:
            return fail(FileStoreError::Network, detail);
    }
    if (status >= 400)  // a server that answers an error without FAILONERROR's notice
        return fail(status == 404 ? FileStoreError::ObjectNotFound : FileStoreError::HttpStatus,
                    "the server answered with HTTP status " + std::to_string(status));
    // A last check before the commit: 990 bytes of an announced 1000 is Truncated. With no
    // announced length `total` is -1 and there is nothing to compare.
    if (state.total >= 0 && result.bytesTransferred != state.total)
        return fail(FileStoreError::Truncated, "received " +
                                                   std::to_string(result.bytesTransferred) +
                                                   " of " + std::to_string(state.total) + " bytes");
    // The step that puts the new content at the destination, so all checks must come before it.
    if (!part->Commit(options.durable, &why)) return fail(FileStoreError::LocalIo, why);
    result.totalBytes = state.total >= 0 ? state.total : result.bytesTransferred;
    return result;
}

}  // namespace kavlo
