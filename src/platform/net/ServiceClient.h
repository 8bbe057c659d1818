#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kavlo {

// One answer of the Kavlo service: status 0 when it could not be reached (then `error` says
// why), else the HTTP status, the body and the entity tag.
struct ServiceResponse {
    int status = 0;
    std::string body;
    std::string etag;
    std::string error;

    bool Reached() const { return status != 0; }
};

// Blocking HTTP(S) requests to the Kavlo service through libcurl, any thread. Connections are
// kept open between requests (one handle per concurrent request, reused), so a stream of
// requests costs one connection. Loopback addresses never go through a proxy. An answer longer
// than maxResponseBytes is cut off and reported as not reached (its body is never kept).
// Destroying the client cancels the requests in flight (they return within about a second, as
// not reached) and waits for them, so no request thread outlives it.
class ServiceClient {
  public:
    struct Options {
        std::string baseUrl;  // "https://api.example" (a trailing "/" is dropped)
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds timeout{15000};
        size_t maxResponseBytes = 64u << 20;
    };

    explicit ServiceClient(Options options);
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // `target`: the path and query, starting with "/". `headers`: "Name: value" lines.
    ServiceResponse Send(const std::string& method, const std::string& target,
                         const std::string& body = "",
                         const std::vector<std::string>& headers = {});
    const std::string& baseUrl() const { return options_.baseUrl; }
    // Any thread: every request in flight, and every one started after, returns at once as not
    // reached.
    void CancelAll();

  private:
    void* TakeHandle();
    void ReturnHandle(void* handle);

    Options options_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<void*> idle_;
    size_t inFlight_ = 0;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kavlo
