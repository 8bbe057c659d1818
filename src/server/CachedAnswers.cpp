/*
 * Turns cached or freshly made answers into HTTP responses. Answer and AnswerFrom look in the
 * cache first and run the maker on a miss, while FromCache gives up instead. Every path ends in
 * Send, which chooses between the full body and a 304.
 */
#include "server/CachedAnswers.h"

#include "server/CatalogueCache.h"
#include "server/EntityTag.h"
#include "server/ServerMetrics.h"

namespace kavlo {

CachedAnswers::CachedAnswers(CatalogueCache& cache, ServerMetrics& metrics,
                             std::chrono::seconds maxAge)
    : cache_(cache),
      metrics_(metrics),
      cacheControl_("public, max-age=" + std::to_string(maxAge.count())) {}

HttpResponse CachedAnswers::Answer(const HttpRequest& request, const std::string& key,
                                   const std::function<CachedAnswer()>& make) {
    return AnswerFrom(request, key, [&make](uint64_t&) { return make(); });
}

std::optional<HttpResponse> CachedAnswers::FromCache(const HttpRequest& request,
                                                     const std::string& key) {
    auto cached = cache_.Find(key);
    if (!cached) return std::nullopt;
    metrics_.CacheHit();
    return Send(request, cached);
}

HttpResponse CachedAnswers::AnswerFrom(
    const HttpRequest& request, const std::string& key,
    const std::function<CachedAnswer(uint64_t& readUnder)>& make) {
    if (auto cached = cache_.Find(key)) {
        metrics_.CacheHit();
        return Send(request, cached);
    }
    metrics_.CacheMiss();
    // Taken before `make` runs, so a change during the making leaves this number behind and Keep
    // will not store the answer as current. `make` may overwrite it through the reference.
    uint64_t generation = cache_.Generation();
    auto answer = std::make_shared<CachedAnswer>(make(generation));
    // The tag must be set before Keep, which shares the answer with other threads as const.
    answer->etag = EntityTag::Of(answer->body);
    cache_.Keep(key, answer, generation);
    return Send(request, answer);
}

HttpResponse CachedAnswers::Send(const HttpRequest& request,
                                 const std::shared_ptr<const CachedAnswer>& answer) const {
    HttpResponse response;
    response.With("ETag", answer->etag).With("Cache-Control", cacheControl_);
    const std::string ifNoneMatch = request.Header("if-none-match");
    if (!ifNoneMatch.empty() && EntityTag::Matches(ifNoneMatch, answer->etag)) {
        response.status = 304;
        return response;
    }
    response.status = answer->status;
    response.contentType = answer->contentType;
    // Shares ownership of the whole answer while pointing at its body, so nothing is copied and
    // the text outlives its replacement in the cache.
    response.sharedBody = std::shared_ptr<const std::string>(answer, &answer->body);
    return response;
}

}  // namespace kavlo
