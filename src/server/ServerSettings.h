#pragma once

#include <chrono>
#include <string>

#include "server/EventRoutes.h"
#include "server/HttpServer.h"
#include "server/LandingPage.h"
#include "server/PgConnection.h"
#include "server/ReaderRoutes.h"
#include "server/kosync/KosyncRoutes.h"

namespace kavlo {

class Configuration;

// Where the service listens, which database it reads, and its limits (the "server.*" keys of
// docs/configuration.md; the database password from KAVLO_SERVER_DB_PASSWORD or
// "server.databasePassword"). The link domain and the store hosts are the deployment settings
// ("deployment.*") that the app is built with.
struct ServerSettings {
    HttpServerOptions http;
    PgSettings database;
    // Database connections open at once (lent and idle); a request that finds them all lent
    // waits up to databaseWait for one, then gets 503 with Retry-After.
    size_t databaseConnections = 16;
    std::chrono::milliseconds databaseWait{1000};
    std::chrono::seconds cacheMaxAge{60};
    // The change listener asks the database for a word after this much silence, and counts it
    // lost after twice this.
    std::chrono::milliseconds listenerHeartbeat{2000};
    size_t cacheBytes = 256u << 20;
    // Short links: the link domain (no trailing "/"), creations a client may make a minute, and
    // the store pages the landing page offers.
    std::string linkDomain;
    int linkCreationsPerMinute = 20;
    std::string appScheme = "kavlo";
    LandingPage::Stores stores;
    EventRoutes::Options events;
    // Readers' documents and pairing codes.
    ReaderRoutes::Options readers;
    // KOReader's progress sync ("server.kosync.registration": whether KOReader may register
    // accounts of its own; readers' own accounts are made through their profile either way).
    KosyncRoutes::Options kosync;
    // Where the episode files lie under their "file" paths (the bucket's folder), so that the
    // open protocols know each episode file ("" : positions stay apart from readers' pages).
    std::string bucketFolder;
    // Where readers' other apps fetch the bucket's files (an HTTP base URL: the bucket's web
    // host, a CDN), for the open catalogue's links to episodes and pictures.
    std::string filesUrl;
    std::string catalogueTitle = "Kavlo";

    static ServerSettings FromConfiguration(const Configuration& config);
};

}  // namespace kavlo
