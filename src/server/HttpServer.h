#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/HttpExchange.h"

namespace kavlo {

class WorkerPool;
class HttpEventLoop;

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 8080;       // 0: any free port (see port())
    int threads = 64;      // requests handled at once (each handler may wait for the database)
    int eventThreads = 4;  // threads that read and write every connection
    size_t maxConnections = 16384;  // open at once; more are closed as they come
    size_t maxBodyBytes = 256 * 1024;
    // Requests whose path starts with this prefix may carry up to largeBodyBytes instead (a
    // reader's whole profile is larger than any link or event batch).
    std::string largeBodyPathPrefix;
    size_t largeBodyBytes = 0;
    // Request bodies being received or handled at once, all connections together; a body that
    // does not fit gets 503 with Retry-After, unread.
    size_t bodyBudgetBytes = 256u << 20;
    // The head of a request must arrive within this from its first byte, and a body within
    // this plus a second for every 64 KB of it.
    int requestTimeoutMs = 10000;
    int keepAliveTimeoutMs = 30000;  // a connection with no request is closed after this
    // Reverse proxies whose X-Forwarded-For names the client (ForwardedFor); from any other
    // peer the header is ignored.
    std::vector<std::string> trustedProxies;
    // TLS served directly: a PEM file holding the certificate chain and the private key.
    std::string tlsCertificateFile;
};

// An HTTP/1.1 server: a few event threads read and write every connection without blocking, so
// a slow or idle client holds a few kilobytes, never a thread; complete requests run on a pool
// of `threads` handler threads. Heads are read strictly (HttpHeadParser). A request with a
// body is admitted before its body is read: its length must be within its path's limit
// (maxBodyBytes, or largeBodyBytes under largeBodyPathPrefix; else 413), the admission
// callback may refuse it from its head alone (a missing or wrong credential), and it must fit
// the body budget (else 503). A refused request's body is never read and its connection closes.
class HttpServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Given a request's head (no body), a response that refuses it, or nothing to read on.
    using Admission = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    // Listens at once; throws std::runtime_error when the address cannot be bound or the TLS
    // certificate cannot be read.
    // `quick`, when given, runs on the event thread for a request without a body and may answer
    // it there (it must never block: a cache lookup); nothing sends it to the handler threads.
    using Quick = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    // `admits`, when given, runs on the event thread (it must never block) and says which
    // requests the admission callback looks at; the others' bodies are read at once, without a
    // trip to a handler thread and back.
    using Admits = std::function<bool(const HttpRequest&)>;
    HttpServer(HttpServerOptions options, Handler handler, Admission admission = nullptr,
               Quick quick = nullptr, Admits admits = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // Connections open now (tests, metrics).
    size_t Connections() const { return connections_.load(); }

    // The head of an answer as sent, from the status line to the blank line.
    static std::string Head(const HttpResponse& response, bool keepAlive, bool head);

  private:
    friend class HttpEventLoop;

    HttpServerOptions options_;
    Handler handler_;
    Admission admission_;
    Quick quick_;
    Admits admits_;
    int listenFd_ = -1;
    int port_ = 0;
    void* tls_ = nullptr;  // SSL_CTX when serving TLS
    std::atomic<size_t> connections_{0};
    std::atomic<size_t> bodyBytes_{0};
    const std::string instance_;  // a few random letters that tell this instance's requests apart
    std::atomic<uint64_t> requests_{0};
    std::unique_ptr<WorkerPool> workers_;
    std::vector<std::unique_ptr<HttpEventLoop>> loops_;
};

}  // namespace kavlo
