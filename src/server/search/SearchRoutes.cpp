/*
 * Answers catalogue searches over HTTP. Handle checks the method, the query and the two numbers
 * first, so a bad request costs no database work, then asks CachedAnswers for the answer, handing
 * it a callback that runs CatalogueSearch and writes the JSON. A database failure is counted,
 * logged and turned into a 503.
 */
#include "server/search/SearchRoutes.h"

#include <charconv>

#include "platform/docstore/WireDocuments.h"
#include "platform/log/Log.h"
#include "platform/log/Utf8.h"
#include "server/CatalogueCache.h"
#include "server/PgPool.h"
#include "server/ServerMetrics.h"
#include "server/search/CatalogueSearch.h"

namespace kavlo {

SearchRoutes::SearchRoutes(PgPool& pool, CachedAnswers& answers, ServerMetrics& metrics)
    : pool_(pool), answers_(answers), metrics_(metrics) {}

// The number must use up the text: "20x", "+5", " 5" and an empty value fail, as does one too big
// for int. `out` may change even on false: "99" against a maximum of 50 leaves 99 there.
bool SearchRoutes::ReadNumber(const std::optional<std::string>& text, int min, int max,
                              int fallback, int& out) {
    if (!text) {
        out = fallback;
        return true;
    }
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, out);
    return ec == std::errc() && ptr == end && out >= min && out <= max;
}

HttpResponse SearchRoutes::Handle(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD")
        return HttpResponse::Error(405, "GET a search");
    const auto query = request.Query("q");
    if (!query || query->empty() || query->size() > CatalogueSearch::MaxQueryBytes)
        return HttpResponse::Error(400, "Search with q: 1 to 200 bytes");
    // The database refuses text that is not UTF-8: that is the request's fault, not an outage.
    if (!IsUtf8(*query)) return HttpResponse::Error(400, "q is not UTF-8 text");
    int limit = 0, offset = 0;
    if (!ReadNumber(request.Query("limit"), 1, MaxLimit, DefaultLimit, limit) ||
        !ReadNumber(request.Query("offset"), 0, MaxOffset, 0, offset))
        return HttpResponse::Error(400, "limit is 1 to 50 and offset 0 to 10000");
    try {
        // The key holds the numbers as read, so an absent limit and limit=20 share one entry. The
        // query goes last because it alone may hold a line break.
        return answers_.Answer(
            request,
            "search\n" + std::to_string(limit) + "\n" + std::to_string(offset) + "\n" + *query,
            [&] {
                // Taken inside the callback, so an answer given without running it takes no
                // connection here.
                auto db = pool_.Take();
                const auto page = CatalogueSearch::Find(*db, *query, limit, offset);
                CachedAnswer answer;
                answer.body = "{\"total\":" + std::to_string(page.total) + ",\"documents\":[";
                for (size_t i = 0; i < page.hits.size(); ++i) {
                    if (i) answer.body += ',';
                    WireDocuments::AppendDocument(answer.body, page.hits[i].id, page.hits[i].body);
                }
                answer.body += "]}";
                return answer;
            });
    } catch (const PgError& e) {
        metrics_.DatabaseError();
        Log::Error("The catalogue search failed: {0}", e.what());
        return HttpResponse::Error(503, "The search is not available now");
    }
}

}  // namespace kavlo
