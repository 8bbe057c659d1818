#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavlo {

// One HTTP request as the service's routes see it: the path already percent-decoded, the query
// parameters decoded, header names in lower case.
struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;
    std::string body;
    std::string clientAddress;  // the peer, or the proxy's client when the proxy is trusted
    std::string id;             // names the request in every line logged for it

    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    std::optional<std::string> Query(const std::string& name) const {
        auto it = query.find(name);
        if (it == query.end()) return std::nullopt;
        return it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A body shared with a cache, sent in place of `body` when set.
    std::shared_ptr<const std::string> sharedBody;

    const std::string& Body() const { return sharedBody ? *sharedBody : body; }

    static HttpResponse Json(int status, std::string body) {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    // {"error": message}, never cached.
    static HttpResponse Error(int status, const std::string& message);
    HttpResponse& With(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

}  // namespace kavlo
