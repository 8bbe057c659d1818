#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/HttpExchange.h"

namespace kavlo {

class CatalogueCache;
class ServerMetrics;
struct CachedAnswer;

// Answers made from the catalogue alone, kept in the instance's catalogue cache until the
// catalogue changes: each with a strong ETag and "Cache-Control: public, max-age=N", and 304
// when If-None-Match names its tag. Any thread.
class CachedAnswers {
  public:
    CachedAnswers(CatalogueCache& cache, ServerMetrics& metrics, std::chrono::seconds maxAge);

    // The answer kept under `key`, or the one `make` gives (its status, body and type; the tag
    // is added here), kept unless the catalogue changed while it was made. `make` may throw;
    // nothing is kept then.
    HttpResponse Answer(const HttpRequest& request, const std::string& key,
                        const std::function<CachedAnswer()>& make);
    // The same for an answer made from data read under some generation of the cache (a
    // snapshot of the catalogue): `make` sets `readUnder` to it, and an answer read under an
    // earlier generation than the current one is sent but not kept.
    HttpResponse AnswerFrom(const HttpRequest& request, const std::string& key,
                            const std::function<CachedAnswer(uint64_t& readUnder)>& make);
    // The answer kept under `key` when it is current; none otherwise. Never waits.
    std::optional<HttpResponse> FromCache(const HttpRequest& request, const std::string& key);
    HttpResponse Send(const HttpRequest& request,
                      const std::shared_ptr<const CachedAnswer>& answer) const;

  private:
    CatalogueCache& cache_;
    ServerMetrics& metrics_;
    const std::string cacheControl_;
};

}  // namespace kavlo
