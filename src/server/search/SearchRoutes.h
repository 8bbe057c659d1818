#pragma once

#include <string>

#include "server/CachedAnswers.h"
#include "server/HttpExchange.h"

namespace kavlo {

class PgPool;
class ServerMetrics;

// The catalogue's search (CatalogueSearch):
//   GET /v1/search?q=WORDS[&limit=N][&offset=N]
//       200 {"total": matches, "documents": [the story documents of this page, best first]}
// `q` is 1 to 200 bytes of UTF-8 text, `limit` 1 to 50 (20 when absent), `offset` 0 to 10000;
// anything else is 400. Answers are cached, tagged and revalidated as the catalogue's are.
class SearchRoutes {
  public:
    static constexpr const char* Path = "/v1/search";
    static constexpr int DefaultLimit = 20;
    static constexpr int MaxLimit = 50;
    static constexpr int MaxOffset = 10000;

    SearchRoutes(PgPool& pool, CachedAnswers& answers, ServerMetrics& metrics);

    static bool Owns(const std::string& path) { return path == Path; }
    HttpResponse Handle(const HttpRequest& request);

    // A whole number from min to max in `text`, or `fallback` for none; false when it is not.
    static bool ReadNumber(const std::optional<std::string>& text, int min, int max, int fallback,
                           int& out);

  private:
    PgPool& pool_;
    CachedAnswers& answers_;
    ServerMetrics& metrics_;
};

}  // namespace kavlo
