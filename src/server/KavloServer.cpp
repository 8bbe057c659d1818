/*
 * Wires the service together and leads each request to the routes that own its path. The HTTP
 * server calls in at three points: Admit judges a request with a body from its head, Quick tries
 * the cache on the event thread, and Handle does the full work on a handler thread. Handle wraps
 * Route, which picks the owner, and adds the retry hint and the metrics. The route objects share
 * one pool, cache, episode index and set of counters by reference, so these must be built before
 * their users and outlive them.
 */
#include "server/KavloServer.h"

#include <algorithm>

#include "platform/log/Log.h"
#include "server/CachedAnswers.h"
#include "server/CatalogueCache.h"
#include "server/CatalogueListener.h"
#include "server/CatalogueRefresher.h"
#include "server/CatalogueRoutes.h"
#include "server/EventRoutes.h"
#include "server/HttpServer.h"
#include "server/LinkRoutes.h"
#include "server/PgPool.h"
#include "server/ReaderRoutes.h"
#include "server/ServerMetrics.h"
#include "server/kosync/EpisodeIndex.h"
#include "server/kosync/KosyncRoutes.h"
#include "server/opds/OpdsReaderRoutes.h"
#include "server/opds/OpdsRoutes.h"
#include "server/search/SearchRoutes.h"

namespace kavlo {

// The order of construction matters: each part takes references to parts made above it, such as
// the refresher, which needs the snapshots of `opds_`. The HTTP server comes last because it
// listens at once and its callbacks reach into the other members.
KavloServer::KavloServer(ServerSettings settings) : settings_(std::move(settings)) {
    metrics_ = std::make_unique<ServerMetrics>();
    pool_ = std::make_unique<PgPool>(settings_.database, settings_.databaseConnections,
                                     settings_.databaseWait);
    cache_ = std::make_unique<CatalogueCache>(settings_.cacheBytes);
    listener_ = std::make_unique<CatalogueListener>(settings_.database, *cache_, *metrics_,
                                                    settings_.listenerHeartbeat);
    catalogue_ =
        std::make_unique<CatalogueRoutes>(*pool_, *cache_, *metrics_, settings_.cacheMaxAge);
    links_ = std::make_unique<LinkRoutes>(
        *pool_, *metrics_,
        LinkRoutes::Options{settings_.linkDomain, settings_.linkCreationsPerMinute,
                            settings_.appScheme, settings_.stores});
    events_ = std::make_unique<EventRoutes>(*pool_, *metrics_, settings_.events);
    readers_ = std::make_unique<ReaderRoutes>(*pool_, *metrics_, settings_.readers);
    episodes_ = std::make_unique<EpisodeIndex>(settings_.bucketFolder);
    answers_ = std::make_unique<CachedAnswers>(*cache_, *metrics_, settings_.cacheMaxAge);
    search_ = std::make_unique<SearchRoutes>(*pool_, *answers_, *metrics_);
    opds_ = std::make_unique<OpdsRoutes>(
        *pool_, *answers_, *metrics_,
        OpdsRoutes::Options{settings_.catalogueTitle, settings_.bucketFolder, settings_.filesUrl});
    refresher_ = std::make_unique<CatalogueRefresher>(*pool_, *cache_, opds_->Snapshots(),
                                                      *episodes_, *metrics_);
    opdsReaders_ = std::make_unique<OpdsReaderRoutes>(*pool_, *metrics_, *opds_, *episodes_,
                                                      settings_.catalogueTitle);
    kosync_ = std::make_unique<KosyncRoutes>(*pool_, *metrics_, *episodes_, settings_.kosync);
    // A reader's whole profile goes up in one body, far larger than any link or event batch.
    HttpServerOptions http = settings_.http;
    // Set on a copy of the settings, replacing whatever they held for these two fields; other
    // paths keep the ordinary body limit.
    http.largeBodyPathPrefix = "/v1/readers";
    http.largeBodyBytes = settings_.readers.maxDocumentBytes;
    http_ = std::make_unique<HttpServer>(
        http, [this](const HttpRequest& r) { return Handle(r); },
        [this](const HttpRequest& r) { return Admit(r); },
        [this](const HttpRequest& r) { return Quick(r); },
        [](const HttpRequest& r) {
            // Must name the same paths as Admit. A group checked there but absent here would have
            // its bodies read without Admit being asked.
            return ReaderRoutes::Owns(r.path) || EventRoutes::Owns(r.path);
        });
}

KavloServer::~KavloServer() {
    http_.reset();  // no request runs past here
    // The refresher and the listener hold references to the cache, so they end before it does.
    // They go after the HTTP server because a health check still reads `listener_`. The remaining
    // members are destroyed in reverse order of declaration, routes before the cache, pool and
    // metrics.
    refresher_.reset();
    listener_.reset();
}

int KavloServer::port() const { return http_->port(); }

bool KavloServer::WaitReady(std::chrono::milliseconds timeout) {
    return listener_->WaitListening(timeout);
}

HttpResponse KavloServer::Handle(const HttpRequest& request) {
    const auto start = std::chrono::steady_clock::now();
    // Only a label for the metrics; Route makes its own choice of who answers. Search and OPDS
    // count as Catalogue, and a path nobody claims stays Other.
    ServerMetrics::Route route = ServerMetrics::Route::Other;
    if (CatalogueRoutes::Owns(request.path) || SearchRoutes::Owns(request.path) ||
        OpdsRoutes::Owns(request.path))
        route = ServerMetrics::Route::Catalogue;
    else if (request.path == "/healthz")
        route = ServerMetrics::Route::Health;
    else if (request.path == "/metrics")
        route = ServerMetrics::Route::Metrics;
    else if (EventRoutes::Owns(request.path))
        route = ServerMetrics::Route::Events;
    else if (LinkRoutes::OwnsApi(request.path))
        route = ServerMetrics::Route::Links;
    else if (LinkRoutes::IsLandingPath(request.path))
        route = ServerMetrics::Route::Landing;
    else if (KosyncRoutes::Owns(request.path))
        route = ServerMetrics::Route::Kosync;
    else if (ReaderRoutes::Owns(request.path))
        route = ServerMetrics::Route::Readers;
    HttpResponse response = Route(request);
    // Every 503 is passing (the database away or every connection lent): worth a retry soon.
    if (response.status == 503 &&
        std::none_of(response.headers.begin(), response.headers.end(),
                     [](const auto& header) { return header.first == "Retry-After"; }))
        response.With("Retry-After", "1");
    // The time covers Route alone, not the wait for a handler thread or the sending of the answer.
    metrics_->Request(route, response.status,
                      std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start));
    return response;
}

std::optional<HttpResponse> KavloServer::Quick(const HttpRequest& request) {
    // Feeds owned by OpdsReaderRoutes are left out: they get nothing here and reach `opdsReaders_`
    // through Route.
    const bool feed = OpdsRoutes::Owns(request.path) && !OpdsReaderRoutes::Owns(request.path);
    if (!CatalogueRoutes::Owns(request.path) && !feed) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    auto response = feed ? opds_->FromCache(request) : catalogue_->FromCache(request);
    // Only an answer is counted. After a miss the request goes on to Handle, which counts it
    // there, so it is not counted twice.
    if (response)
        metrics_->Request(ServerMetrics::Route::Catalogue, response->status,
                          std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start));
    return response;
}

std::optional<HttpResponse> KavloServer::Admit(const HttpRequest& request) {
    std::optional<HttpResponse> refusal;
    if (ReaderRoutes::Owns(request.path)) refusal = readers_->Admit(request);
    if (EventRoutes::Owns(request.path)) refusal = events_->Admit(request);
    // A refused request does not pass through Handle, so its retry hint is added here.
    if (refusal && refusal->status == 503) refusal->With("Retry-After", "1");
    return refusal;
}

// The first match wins, so the order of the tests is part of the routing.
HttpResponse KavloServer::Route(const HttpRequest& request) {
    if (CatalogueRoutes::Owns(request.path)) return catalogue_->Handle(request);
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (request.path == "/healthz") return read ? Health() : HttpResponse::Error(405, "GET only");
    if (request.path == "/metrics") {
        if (!read) return HttpResponse::Error(405, "GET only");
        HttpResponse response = HttpResponse::Json(200, metrics_->Text());
        response.contentType = "text/plain; version=0.0.4";
        response.With("Cache-Control", "no-store");
        return response;
    }
    if (EventRoutes::Owns(request.path)) return events_->Handle(request);
    if (KosyncRoutes::Owns(request.path)) return kosync_->Handle(request);
    if (SearchRoutes::Owns(request.path)) return search_->Handle(request);
    // Asked before OpdsRoutes, which may claim the same paths.
    if (OpdsReaderRoutes::Owns(request.path)) return opdsReaders_->Handle(request);
    if (OpdsRoutes::Owns(request.path)) return opds_->Handle(request);
    if (ReaderRoutes::Owns(request.path)) return readers_->Handle(request);
    // Kept last because a landing path is just a slash with letters and digits: "/healthz" and
    // "/metrics" have that shape too and must be tested earlier.
    if (LinkRoutes::OwnsApi(request.path) || LinkRoutes::IsLandingPath(request.path))
        return links_->Handle(request);
    return HttpResponse::Error(404, "Nothing here");
}

HttpResponse KavloServer::Health() {
    try {
        // Uses the pool that requests use, so failing to get a connection also reports 503. The
        // connection is released at the end of the try block.
        auto connection = pool_->Take();
        connection->Exec("SELECT 1");
    } catch (const PgError& e) {
        metrics_->DatabaseError();
        Log::Error("Health check: the database does not answer: {0}", e.what());
        return HttpResponse::Error(503, "The database does not answer");
    }
    // A listener that is not listening still gives 200, with "cacheListening":false in the body;
    // only the database decides the status.
    HttpResponse response = HttpResponse::Json(
        200, std::string("{\"status\":\"ok\",\"cacheListening\":") +
                 (listener_->Listening() ? "true" : "false") + ",\"cacheConfirmedMsAgo\":" +
                 std::to_string(listener_->SinceConfirmed().count()) + "}");
    response.With("Cache-Control", "no-store");
    return response;
}

}  // namespace kavlo
