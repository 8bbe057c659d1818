/*
 * Brings the HTTP server up in its constructor and takes it down in its destructor; the traffic
 * itself is left to the event loops. Construction goes from the descriptor limit through the TLS
 * context and the listening socket to the worker pool, and last to the loops, which hold a
 * reference to the server and, as its friend, reach its private fields. Shutdown ends the workers,
 * then the loops, and only then closes the socket and frees the context. Head needs no server: it
 * turns a response into the text sent ahead of its body.
 */
#include "server/HttpServer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

#include "platform/random/SecureRandom.h"
#include "server/HttpEventLoop.h"
#include "server/WorkerPool.h"

namespace kavlo {
namespace {

const char* Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 417:
            return "Expectation Failed";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

// Enough descriptors for every connection the server may hold.
void RaiseDescriptorLimit(size_t connections) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // With 16384 connections this asks for 17408 descriptors; a hard limit of 4096 would bring
    // that down to 4096. The soft limit is never lowered, and a failed call leaves it as it was.
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, connections + 1024);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Returns a descriptor the caller must close, or -1; `bound` is written only on success.
int Listen(const std::string& address, int port, int& bound) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) !=
        0)
        return -1;
    int fd = -1;
    // The first address that both binds and listens wins, so a name with several addresses is
    // served on just one of them.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        // Lets a restarted server bind its port while connections of the previous run linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4096) != 0) {
            close(fd);
            // Back to -1, or the loop would end here and hand out a closed descriptor.
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // Asks the socket itself, because for port 0 the system picks the number and `port` still says
    // 0.
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    bound = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(local).sin_port);
    return fd;
}

}  // namespace

HttpServer::HttpServer(HttpServerOptions options, Handler handler, Admission admission, Quick quick,
                       Admits admits)
    : options_(std::move(options)),
      handler_(std::move(handler)),
      admission_(std::move(admission)),
      quick_(std::move(quick)),
      admits_(std::move(admits)),
      instance_(SecureRandom::Text(4)) {
    std::signal(SIGPIPE, SIG_IGN);  // a peer gone while TLS writes must not end the process
    RaiseDescriptorLimit(options_.maxConnections);
    if (!options_.tlsCertificateFile.empty()) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        // One PEM file serves both loads. The last check confirms that the key belongs to the
        // certificate, so a mismatch stops start-up.
        if (!context ||
            SSL_CTX_use_certificate_chain_file(context, options_.tlsCertificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, options_.tlsCertificateFile.c_str(),
                                        SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(context) != 1) {
            if (context) SSL_CTX_free(context);
            throw std::runtime_error("Cannot read the TLS certificate and key from " +
                                     options_.tlsCertificateFile);
        }
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        // Non-blocking writes rely on both modes: SSL_write may report only part of a buffer as
        // written, and a repeated write may pass the same bytes from another address, as after a
        // string has grown.
        SSL_CTX_set_mode(context,
                         SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        tls_ = context;
    }
    listenFd_ = Listen(options_.bindAddress, options_.port, port_);
    if (listenFd_ < 0) {
        // A constructor that throws gets no destructor call, so the context is freed here.
        if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
        throw std::runtime_error("Cannot listen on " + options_.bindAddress + ":" +
                                 std::to_string(options_.port));
    }
    workers_ = std::make_unique<WorkerPool>(static_cast<size_t>(std::max(options_.threads, 1)));
    for (int i = 0; i < std::max(options_.eventThreads, 1); ++i)
        loops_.push_back(std::make_unique<HttpEventLoop>(*this));
}

HttpServer::~HttpServer() {
    workers_->Stop();  // running handlers end; their answers may still be posted
    for (auto& loop : loops_) loop->Stop();
    loops_.clear();
    // Closed only once the loops are gone, so none can still use a number the system may give out
    // again.
    close(listenFd_);
    if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string HttpServer::Head(const HttpResponse& response, bool keepAlive, bool head) {
    const std::string& body = response.Body();
    std::string text =
        "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    // HTTP gives these two statuses no body, so both lines that would describe one are left out.
    const bool hasBody = response.status != 304 && response.status != 204;
    if (hasBody) text += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    if (hasBody) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // HTTP/1.1 keeps a connection open by default, so only closing is announced.
    if (!keepAlive) text += "Connection: close\r\n";
    text += "\r\n";
    (void)head;  // a HEAD answer has the same head; its body is left out by the caller
    return text;
}

}  // namespace kavlo
