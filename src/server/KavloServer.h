#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "server/HttpExchange.h"
#include "server/ServerSettings.h"

namespace kavlo {

class HttpServer;
class PgPool;
class CatalogueCache;
class CatalogueListener;
class CatalogueRefresher;
class CatalogueRoutes;
class LinkRoutes;
class EventRoutes;
class ReaderRoutes;
class EpisodeIndex;
class KosyncRoutes;
class CachedAnswers;
class SearchRoutes;
class OpdsRoutes;
class OpdsReaderRoutes;
class ServerMetrics;

// One instance of the reader-facing service: the HTTP server, the database connections, the
// catalogue cache and its listener, and the routes. Stateless beyond its cache: any number of
// instances serve the same database.
//   GET /healthz   200 {"status":"ok","cacheListening":B,"cacheConfirmedMsAgo":N} when the
//                  database answers (N: how long since the change listener last heard from the
//                  database, so how far behind cached answers may be), else 503
//   GET /metrics   the instance's counters (text)
// and the routes of CatalogueRoutes, LinkRoutes, EventRoutes, ReaderRoutes and KosyncRoutes.
class KavloServer {
  public:
    // Listens at once; throws std::runtime_error when it cannot.
    explicit KavloServer(ServerSettings settings);
    ~KavloServer();
    KavloServer(const KavloServer&) = delete;
    KavloServer& operator=(const KavloServer&) = delete;

    int port() const;
    // Blocks until the cache listener listens (or `timeout`); tests and start-up use it.
    bool WaitReady(std::chrono::milliseconds timeout);

    HttpResponse Handle(const HttpRequest& request);
    // A request with a body, from its head alone: a refusal, or nothing to read its body.
    std::optional<HttpResponse> Admit(const HttpRequest& request);
    // On the event thread: a catalogue answer or an open catalogue feed from the cache, or
    // nothing.
    std::optional<HttpResponse> Quick(const HttpRequest& request);

  private:
    HttpResponse Route(const HttpRequest& request);
    HttpResponse Health();

    ServerSettings settings_;
    std::unique_ptr<ServerMetrics> metrics_;
    std::unique_ptr<PgPool> pool_;
    std::unique_ptr<CatalogueCache> cache_;
    std::unique_ptr<CatalogueListener> listener_;
    std::unique_ptr<CatalogueRoutes> catalogue_;
    std::unique_ptr<LinkRoutes> links_;
    std::unique_ptr<EventRoutes> events_;
    std::unique_ptr<ReaderRoutes> readers_;
    std::unique_ptr<EpisodeIndex> episodes_;
    std::unique_ptr<KosyncRoutes> kosync_;
    std::unique_ptr<CachedAnswers> answers_;
    std::unique_ptr<SearchRoutes> search_;
    std::unique_ptr<OpdsRoutes> opds_;
    std::unique_ptr<OpdsReaderRoutes> opdsReaders_;
    std::unique_ptr<CatalogueRefresher> refresher_;
    std::unique_ptr<HttpServer> http_;
};

}  // namespace kavlo
