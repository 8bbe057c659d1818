/*
 * Sends blocking HTTP requests over a pool of reusable libcurl handles. Send takes a handle, sets
 * it up afresh, runs the transfer and gives the handle back; the callbacks meanwhile fill the
 * response and can stop the transfer. `mutex_` guards the idle handles and the in-flight count,
 * while the cancel flag is atomic because running transfers poll it without the lock. Each
 * TakeHandle needs exactly one ReturnHandle, or the destructor waits forever.
 */
#include "platform/net/ServiceClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace kavlo {
namespace {

// What AppendBody needs for one transfer. `tooLong` records why it stopped, since libcurl reports
// just a failed write.
struct Reading {
    std::string* body;
    size_t most;
    bool tooLong = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* out) {
    auto& reading = *static_cast<Reading*>(out);
    // Checked before appending, so the body never exceeds `most`: with a limit of 10 and 8 bytes
    // held, a piece of 2 fits and a piece of 3 ends the transfer.
    if (reading.body->size() + size * count > reading.most) {
        reading.tooLong = true;
        return 0;  // ends the transfer
    }
    reading.body->append(data, size * count);
    return size * count;
}

// Called by libcurl at least once a second while a transfer runs: non-zero ends it.
int StopWhenCancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

// libcurl calls this once per header line, line ending included. `ETag: "v7"` is matched in any
// letter case and stored as `"v7"`, quotes kept.
size_t ReadHeader(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    constexpr std::string_view Name = "etag:";
    if (line.size() > Name.size()) {
        std::string head = line.substr(0, Name.size());
        std::transform(head.begin(), head.end(), head.begin(), ::tolower);
        if (head == Name) {
            std::string value = line.substr(Name.size());
            const auto first = value.find_first_not_of(" \t");
            const auto last = value.find_last_not_of(" \t\r\n");
            *static_cast<std::string*>(out) =
                first == std::string::npos ? "" : value.substr(first, last - first + 1);
        }
    }
    // Any other count would make libcurl abort the transfer, so lines of no interest are reported
    // as consumed too.
    return size * count;
}

}  // namespace

ServiceClient::ServiceClient(Options options) : options_(std::move(options)) {
    // A function-local static runs the global set-up once per process, before any client can make
    // a handle, even when clients are built on several threads.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    while (!options_.baseUrl.empty() && options_.baseUrl.back() == '/') options_.baseUrl.pop_back();
}

ServiceClient::~ServiceClient() {
    // Cancelling comes first, otherwise the wait below could last as long as the slowest request's
    // timeout. Handles are freed only once all of them are back in `idle_`.
    CancelAll();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return inFlight_ == 0; });
    for (void* handle : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void ServiceClient::CancelAll() { cancelled_ = true; }

void* ServiceClient::TakeHandle() {
    {
        std::lock_guard lock(mutex_);
        // Counted even if making a handle fails below; ReturnHandle accepts null and takes the
        // count back.
        ++inFlight_;
        if (!idle_.empty()) {
            void* handle = idle_.back();
            idle_.pop_back();
            return handle;
        }
    }
    return curl_easy_init();
}

void ServiceClient::ReturnHandle(void* handle) {
    std::lock_guard lock(mutex_);
    if (handle) idle_.push_back(handle);
    --inFlight_;
    // Notified under the lock, so that the destructor cannot wake and destroy `done_` while this
    // call still uses it.
    done_.notify_all();
}

ServiceResponse ServiceClient::Send(const std::string& method, const std::string& target,
                                    const std::string& body,
                                    const std::vector<std::string>& headers) {
    ServiceResponse response;
    CURL* curl = static_cast<CURL*>(TakeHandle());
    // Nothing resets `cancelled_`, so after CancelAll every later request ends here without
    // touching the network.
    if (!curl || cancelled_) {
        response.error = curl ? "The request was cancelled" : "libcurl could not make a handle";
        ReturnHandle(curl);
        return response;
    }
    Reading reading{&response.body, options_.maxResponseBytes};
    curl_easy_reset(curl);  // keeps the handle's open connections
    const std::string url = options_.baseUrl + target;
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    if (!body.empty() || method == "POST" || method == "PUT")
        list = curl_slist_append(list, "Content-Type: application/json");
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Changing the method's name alone would leave libcurl waiting for the body that a HEAD answer
    // announces but does not carry.
    if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!body.empty() || method == "POST" || method == "PUT") {
        // libcurl keeps the pointer and does not copy the bytes; `body` outlives the transfer. The
        // explicit size lets it hold NUL bytes and lets an empty POST send length 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    // Keeps libcurl from using signals for timeouts, which would be unsound with requests on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reading);
    // Refuses at once an answer whose declared length is over the limit; AppendBody catches those
    // that declare none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options_.maxResponseBytes));
    // Without this libcurl would not call StopWhenCancelled at all.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &StopWhenCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled_);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.etag);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(list);
    if (code != CURLE_OK) {
        // The most telling cause wins: the length limit, then cancelling, then libcurl's detailed
        // text, and its general one if that is blank.
        response.error = reading.tooLong || code == CURLE_FILESIZE_EXCEEDED
                             ? "The answer is longer than " +
                                   std::to_string(options_.maxResponseBytes) + " bytes"
                         : cancelled_ ? "The request was cancelled"
                                      : (*error ? error : curl_easy_strerror(code));
        response.body.clear();
        response.body.shrink_to_fit();
    } else {
        // An HTTP error is still an answer: a 404 gives status 404, its body and no `error`.
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
    }
    ReturnHandle(curl);
    return response;
}

}  // namespace kavlo
