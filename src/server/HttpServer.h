#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "server/HttpExchange.h"

struct mg_context;
struct mg_connection;

namespace kavlo {

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 8080;   // 0: any free port (see port())
    int threads = 64;  // connections served at once; keep-alive connections hold one each
    size_t maxBodyBytes = 256 * 1024;
    // Requests whose path starts with this prefix may carry up to largeBodyBytes instead (a
    // reader's whole profile is larger than any link or event batch).
    std::string largeBodyPathPrefix;
    size_t largeBodyBytes = 0;
    int requestTimeoutMs = 10000;
    int keepAliveTimeoutMs = 30000;
    // Take the client's address from X-Forwarded-For (the last entry, the one the proxy added)
    // when the peer is the reverse proxy in front; otherwise the header is ignored.
    bool trustForwardedFor = false;
    // TLS served directly: a PEM file holding the certificate chain and the private key.
    std::string tlsCertificateFile;
};

// An HTTP/1.1 server (civetweb): a pool of threads, each serving one connection at a time with
// keep-alive. Every request goes to the one handler on a pool thread; a body longer than its
// limit (maxBodyBytes, or largeBodyBytes under largeBodyPathPrefix) is refused with 413 before
// it is read whole.
class HttpServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Listens at once; throws std::runtime_error when the address cannot be bound.
    HttpServer(HttpServerOptions options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }

  private:
    static int Serve(mg_connection* connection, void* self);
    void Send(mg_connection* connection, const HttpResponse& response, bool head) const;

    HttpServerOptions options_;
    Handler handler_;
    mg_context* context_ = nullptr;
    int port_ = 0;
};

}  // namespace kavlo
