#pragma once

#include <memory>
#include <optional>
#include <string>

#include "server/HttpExchange.h"
#include "server/opds/CatalogueFiles.h"
#include "server/opds/CatalogueSnapshots.h"
#include "server/opds/Opds2Feeds.h"

namespace kavlo {

class PgPool;
class CachedAnswers;
class ServerMetrics;

// The open catalogue feeds: OPDS 2.0 under /opds/v2 (Opds2Feeds) and OPDS 1.2 under /opds
// (Opds1Feeds). Every feed is made from the
// catalogue alone and cached, tagged and revalidated as the catalogue's answers are; a page past
// the last and an unknown story or section are 404, a bad page number or an empty search 400.
class OpdsRoutes {
  public:
    struct Options {
        std::string title = "Kavlo";
        std::string bucketFolder;  // where picture sizes are read
        std::string filesUrl;      // where readers' apps fetch the bucket's files
    };

    OpdsRoutes(PgPool& pool, CachedAnswers& answers, ServerMetrics& metrics, Options options);

    static bool Owns(const std::string& path);
    HttpResponse Handle(const HttpRequest& request);
    // A feed kept in the cache and current, without waiting for anything (the event thread
    // answers with it); none otherwise.
    std::optional<HttpResponse> FromCache(const HttpRequest& request);

    CatalogueSnapshots& Snapshots() { return snapshots_; }
    CatalogueFiles& Files() { return files_; }
    // The reader-specific addresses the feeds link to (OpdsReaderRoutes).
    static Opds2Feeds::Links FeedLinks();

  private:
    HttpResponse Version2(const HttpRequest& request, const std::string& rest);
    HttpResponse Version1(const HttpRequest& request, const std::string& rest);

    PgPool& pool_;
    CachedAnswers& answers_;
    ServerMetrics& metrics_;
    const Options options_;
    CatalogueSnapshots snapshots_;
    CatalogueFiles files_;
};

}  // namespace kavlo
