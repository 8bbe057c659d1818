#pragma once

#include <memory>
#include <string>

#include "server/HttpExchange.h"
#include "server/LandingPage.h"
#include "server/LinkRows.h"
#include "server/RateLimiter.h"

namespace kavlo {

class PgPool;
class TaskSystem;
class StoreLinkService;
class ServerMetrics;

// Short links:
//   POST /v1/links        {components, as the app sends them}  ->  201 {"shortLink": URL,
//                         "warnings": [...]}; 400 for refused components, 429 past the client's
//                         rate, 503 when the database fails
//   GET  /v1/links/CODE   {"link": the deep link}, or 404
//   GET  /CODE            the landing page (text/html), or a 404 page
// Links are made with the same checks and unguessable paths as the app's own link service, on
// the deployment's link domain only, and never changed once made.
class LinkRoutes {
  public:
    struct Options {
        std::string domain;  // without a trailing "/"
        int creationsPerMinute = 20;
        std::string appScheme = "kavlo";
        LandingPage::Stores stores;
    };

    LinkRoutes(PgPool& pool, ServerMetrics& metrics, Options options);
    ~LinkRoutes();

    static bool OwnsApi(const std::string& path);
    // A path that may be a short link's: "/" + letters and digits.
    static bool IsLandingPath(const std::string& path);
    HttpResponse Handle(const HttpRequest& request);

  private:
    HttpResponse Create(const HttpRequest& request);
    HttpResponse Resolve(const std::string& code);
    HttpResponse Landing(const std::string& code);

    ServerMetrics& metrics_;
    const Options options_;
    LinkRows rows_;
    RateLimiter limiter_;
    std::unique_ptr<TaskSystem> tasks_;
    std::unique_ptr<StoreLinkService> links_;
};

}  // namespace kavlo
