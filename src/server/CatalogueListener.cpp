/*
 * Runs one thread that turns database notifications into cache drops and lets the cache work only
 * after LISTEN has succeeded. Run() connects and hands over to Listen(), which loops until an
 * error is thrown or stopping_ is set; Run() then turns the cache off, waits and tries again. The
 * condition variable changed_ serves both the callers of WaitListening() and that wait.
 */
#include "server/CatalogueListener.h"

#include <libpq-fe.h>
#include <poll.h>

#include <string_view>

#include "platform/log/Log.h"
#include "server/CatalogueCache.h"
#include "server/CatalogueRoutes.h"
#include "server/ServerMetrics.h"

namespace kavlo {

CatalogueListener::CatalogueListener(PgSettings settings, CatalogueCache& cache,
                                     ServerMetrics& metrics)
    : settings_(std::move(settings)), cache_(cache), metrics_(metrics) {
    cache_.SetEnabled(false);
    thread_ = std::thread([this] { Run(); });
}

CatalogueListener::~CatalogueListener() {
    stopping_ = true;
    changed_.notify_all();
    thread_.join();
}

bool CatalogueListener::WaitListening(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return listening_.load(); });
}

void CatalogueListener::Run() {
    auto pause = std::chrono::milliseconds(100);
    while (!stopping_) {
        try {
            PgConnection connection(settings_);
            connection.Exec(std::string("LISTEN ") + Channel);
            // LISTEN worked, so the next failure starts again from the short pause.
            pause = std::chrono::milliseconds(100);
            Listen(connection);
        } catch (const PgError& e) {
            metrics_.DatabaseError();
            Log::Error("Not listening for catalogue changes (the cache is off): {0}", e.what());
        }
        {
            std::lock_guard lock(mutex_);
            listening_ = false;
        }
        cache_.SetEnabled(false);
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, pause, [this] { return stopping_.load(); });
        // Repeated failures wait 100, 200, 400 ms and so on up to 3200, then 5000 ms each time.
        pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    }
}

void CatalogueListener::Listen(PgConnection& connection) {
    // Listening from here on: whatever changed before is dropped with the old generation.
    cache_.SetEnabled(true);
    {
        std::lock_guard lock(mutex_);
        listening_ = true;
    }
    changed_.notify_all();
    PGconn* conn = connection.raw();
    while (!stopping_) {
        pollfd fd{PQsocket(conn), POLLIN, 0};
        // The 250 ms limit lets the loop see stopping_ while the database is silent.
        const int ready = poll(&fd, 1, 250);
        if (ready < 0 && errno != EINTR) throw PgError("", "The listening connection failed");
        if (ready <= 0) continue;
        if (!PQconsumeInput(conn))
            throw PgError("", PgConnection::Scrub(PQerrorMessage(conn), settings_.password));
        bool changed = false;
        while (PGnotify* notice = PQnotifies(conn)) {
            // A notice without a collection name counts as a change, since nothing rules the
            // catalogue out.
            const std::string_view collection = notice->extra ? notice->extra : "";
            if (collection.empty() || CatalogueRoutes::IsCatalogueCollection(collection))
                changed = true;
            // collection points into the notice, so the notice may be freed only after the check.
            PQfreemem(notice);
        }
        if (changed) {
            cache_.DropAll();
            metrics_.CacheDropped();
        }
    }
}

}  // namespace kavlo
