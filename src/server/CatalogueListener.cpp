/*
 * Keeps one thread on a database connection of its own and switches the shared cache on only after
 * LISTEN has succeeded there. Run connects and hands over to Listen, which loops until shutdown or
 * an error; either way Run then switches the cache off, pauses and, unless stopping, connects
 * afresh. Other threads read the state through atomics, or wait for it on the mutex and condition
 * variable.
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

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CatalogueListener::CatalogueListener(PgSettings settings, CatalogueCache& cache,
                                     ServerMetrics& metrics, std::chrono::milliseconds heartbeat)
    : settings_([&] {
          settings.applicationName = "kavlo-server listener";
          return std::move(settings);
      }()),
      cache_(cache),
      metrics_(metrics),
      heartbeat_(heartbeat) {
    // The thread starts last, once the other members are set and the cache is off; started
    // earlier, its SetEnabled(true) could be undone by the call here.
    confirmedAt_ = NowMs();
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

std::chrono::milliseconds CatalogueListener::SinceConfirmed() const {
    return std::chrono::milliseconds(NowMs() - confirmedAt_.load());
}

void CatalogueListener::Confirmed() { confirmedAt_ = NowMs(); }

void CatalogueListener::Run() {
    auto pause = std::chrono::milliseconds(100);
    while (!stopping_) {
        try {
            PgConnection connection(settings_);
            connection.Exec(std::string("LISTEN ") + Channel);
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
        // While connecting fails the waits run 100, 200, 400 and so on to 3200, then 5000 ms; a
        // LISTEN that succeeds sets them back to 100.
        pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    }
}

void CatalogueListener::Listen(PgConnection& connection) {
    // Listening from here on: whatever changed before is dropped with the old generation.
    cache_.SetEnabled(true);
    {
        // Set under the mutex so that a WaitListening between its check and its sleep cannot miss
        // the notify below.
        std::lock_guard lock(mutex_);
        listening_ = true;
    }
    changed_.notify_all();
    Confirmed();
    PGconn* conn = connection.raw();
    PQsetnonblocking(conn, 1);
    auto lastWord = std::chrono::steady_clock::now();
    bool asked = false;  // a heartbeat waits for its answer
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        // Sending the question does not move lastWord: with a heartbeat of 2000 ms it goes out
        // after 2 s of silence, and the connection counts as lost at 4 s.
        if (!asked && now - lastWord >= heartbeat_) {
            if (!PQsendQuery(conn, "SELECT 1"))
                throw PgError("", PgConnection::Scrub(PQerrorMessage(conn), settings_.password));
            PQflush(conn);
            asked = true;
        } else if (asked && now - lastWord >= 2 * heartbeat_) {
            throw PgError("", "The database stopped answering the listening connection");
        }
        pollfd fd{PQsocket(conn), POLLIN, 0};
        // The 250 ms limit bounds how late a silent connection lets the loop see stopping_ or a
        // due heartbeat.
        const int ready = poll(&fd, 1, 250);
        if (ready < 0 && errno != EINTR) throw PgError("", "The listening connection failed");
        if (ready <= 0) continue;
        if (!PQconsumeInput(conn))
            throw PgError("", PgConnection::Scrub(PQerrorMessage(conn), settings_.password));
        // SELECT 1 yields a result and then a null; only the null ends the query and lets libpq
        // take the next one. PQisBusy is asked first because PQgetResult could otherwise block.
        while (asked && !PQisBusy(conn)) {
            PGresult* result = PQgetResult(conn);
            if (!result) {
                asked = false;  // the heartbeat's answer is in
                lastWord = std::chrono::steady_clock::now();
                Confirmed();
                break;
            }
            const bool failed = PQresultStatus(result) != PGRES_TUPLES_OK;
            PQclear(result);
            if (failed) throw PgError("", "The listening connection's heartbeat failed");
        }
        if (TakeNotices(connection)) {
            lastWord = std::chrono::steady_clock::now();
            Confirmed();
            cache_.CatalogueChanged();
            metrics_.CacheDropped();
        }
    }
}

// Drains the whole queue, so a burst of notices drops the cache once. A notice without a payload
// counts as a change, since it does not say what changed.
bool CatalogueListener::TakeNotices(PgConnection& connection) {
    bool changed = false;
    while (PGnotify* notice = PQnotifies(connection.raw())) {
        const std::string_view collection = notice->extra ? notice->extra : "";
        if (collection.empty() || CatalogueRoutes::IsCatalogueCollection(collection))
            changed = true;
        PQfreemem(notice);
    }
    return changed;
}

}  // namespace kavlo
