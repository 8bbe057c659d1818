#include "server/HttpServer.h"

#include <civetweb.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/log/Log.h"
#include "platform/net/UrlCoding.h"

namespace kavlo {
namespace {

const char* Reason(int status) {
    switch (status) {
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
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

HttpServer::HttpServer(HttpServerOptions options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
    static const unsigned initialised = mg_init_library(MG_FEATURES_TLS);
    (void)initialised;
    std::string ports = options_.bindAddress + ":" + std::to_string(options_.port);
    if (!options_.tlsCertificateFile.empty()) ports += "s";
    const std::string threads = std::to_string(std::max(options_.threads, 1));
    const std::string requestTimeout = std::to_string(options_.requestTimeoutMs);
    const std::string keepAlive = std::to_string(options_.keepAliveTimeoutMs);
    std::vector<const char*> settings = {"listening_ports",       ports.c_str(),
                                         "num_threads",           threads.c_str(),
                                         "request_timeout_ms",    requestTimeout.c_str(),
                                         "keep_alive_timeout_ms", keepAlive.c_str(),
                                         "enable_keep_alive",     "yes",
                                         "tcp_nodelay",           "1"};
    if (!options_.tlsCertificateFile.empty()) {
        settings.push_back("ssl_certificate");
        settings.push_back(options_.tlsCertificateFile.c_str());
    }
    settings.push_back(nullptr);
    mg_callbacks callbacks{};
    callbacks.log_message = [](const mg_connection*, const char* message) {
        Log::Error("HTTP server: {0}", message);
        return 1;
    };
    context_ = mg_start(&callbacks, this, settings.data());
    if (!context_)
        throw std::runtime_error("Cannot listen on " + options_.bindAddress + ":" +
                                 std::to_string(options_.port));
    mg_server_port bound[4]{};
    const int count = mg_get_server_ports(context_, 4, bound);
    port_ = count > 0 ? bound[0].port : options_.port;
    mg_set_request_handler(context_, "/", &HttpServer::Serve, this);
}

HttpServer::~HttpServer() {
    if (context_) mg_stop(context_);
}

int HttpServer::Serve(mg_connection* connection, void* self) {
    auto& server = *static_cast<HttpServer*>(self);
    const mg_request_info* info = mg_get_request_info(connection);
    HttpRequest request;
    request.method = info->request_method ? info->request_method : "";
    request.path = info->local_uri_raw ? info->local_uri_raw : "";
    request.clientAddress = info->remote_addr;
    for (int i = 0; i < info->num_headers; ++i)
        request.headers[Lower(info->http_headers[i].name)] = info->http_headers[i].value;
    const bool head = request.method == "HEAD";

    if (auto query = UrlCoding::ParseQuery(info->query_string ? info->query_string : "")) {
        request.query = std::move(*query);
    } else {
        server.Send(connection, HttpResponse::Error(400, "The query is not well encoded"), head);
        return 400;
    }
    if (server.options_.trustForwardedFor) {
        const std::string forwarded = request.Header("x-forwarded-for");
        if (!forwarded.empty())
            request.clientAddress = Trim(forwarded.substr(forwarded.rfind(',') + 1));
    }
    const HttpServerOptions& options = server.options_;
    const bool large = !options.largeBodyPathPrefix.empty() &&
                       request.path.starts_with(options.largeBodyPathPrefix);
    const size_t limit = large ? options.largeBodyBytes : options.maxBodyBytes;
    if (info->content_length > static_cast<long long>(limit)) {
        server.Send(connection, HttpResponse::Error(413, "The request body is too large"), head);
        return 413;
    }
    char buffer[8192];
    for (;;) {
        const int got = mg_read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.body.append(buffer, static_cast<size_t>(got));
        if (request.body.size() > limit) {
            server.Send(connection, HttpResponse::Error(413, "The request body is too large"),
                        head);
            return 413;
        }
    }
    HttpResponse response;
    try {
        response = server.handler_(request);
    } catch (const std::exception& e) {
        Log::Error("Request {0} {1} failed: {2}", request.method, request.path, e.what());
        response = HttpResponse::Error(500, "The request failed on the server");
    }
    server.Send(connection, response, head);
    return response.status;
}

void HttpServer::Send(mg_connection* connection, const HttpResponse& response, bool head) const {
    const std::string& body = response.Body();
    std::string header =
        "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    if (response.status != 304 && response.status != 204)
        header += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers) header += name + ": " + value + "\r\n";
    if (response.status != 304 && response.status != 204)
        header += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    header += "\r\n";
    // One write for small answers: headers and body in one segment.
    if (!head && body.size() < 16384) {
        header += body;
        mg_write(connection, header.data(), header.size());
        return;
    }
    mg_write(connection, header.data(), header.size());
    if (!head && !body.empty()) mg_write(connection, body.data(), body.size());
}

}  // namespace kavlo
