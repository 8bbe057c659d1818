#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "server/CachedAnswers.h"
#include "server/HttpExchange.h"

namespace kavlo {

class PgPool;
class CatalogueCache;
class ServerMetrics;
struct CachedAnswer;

// The catalogue, read-only:
//   GET /v1/documents/PATH                        one document (404 when there is none)
//   GET /v1/collections/PATH                      every document of a collection, store order
//   GET /v1/collections/PATH?field=F&equals=V     those whose top-level F equals V (typed JSON)
// Only the catalogue's collections ("home", "stories", "settings") are served; any other is 404.
// Paths follow the store's rules (no "..", no control characters). Answers carry a strong ETag
// and Cache-Control, are kept in the instance's cache until the catalogue changes, and are
// answered 304 when If-None-Match names their tag. Any write is 403.
class CatalogueRoutes {
  public:
    static constexpr std::string_view DocumentsPrefix = "/v1/documents/";
    static constexpr std::string_view CollectionsPrefix = "/v1/collections/";

    CatalogueRoutes(PgPool& pool, CatalogueCache& cache, ServerMetrics& metrics,
                    std::chrono::seconds maxAge);

    static bool Owns(const std::string& path);
    HttpResponse Handle(const HttpRequest& request) { return *Serve(request, false); }
    // The answer when it needs no database (a cached answer, a refused request), else nothing:
    // what an event thread may answer by itself.
    std::optional<HttpResponse> FromCache(const HttpRequest& request) {
        return Serve(request, true);
    }
    static bool IsCatalogueCollection(std::string_view name);

  private:
    std::optional<HttpResponse> Serve(const HttpRequest& request, bool cachedOnly);
    std::optional<HttpResponse> Answer(const HttpRequest& request, const std::string& key,
                                       bool document, const std::string& collection,
                                       const std::string& id, const std::string& field,
                                       const std::string& indexKey, bool cachedOnly);
    HttpResponse Send(const HttpRequest& request,
                      const std::shared_ptr<const CachedAnswer>& answer) const;

    PgPool& pool_;
    CatalogueCache& cache_;
    ServerMetrics& metrics_;
    CachedAnswers sender_;
};

}  // namespace kavlo
