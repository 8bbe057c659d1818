#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "server/PgConnection.h"

namespace kavlo {

class CatalogueCache;
class ServerMetrics;

// Listens on its own connection for the database's notices of catalogue changes (channel
// "kavlo_catalogue", raised by a trigger that `kavlo-server migrate` installs) and makes the
// instance's cached answers stale on each (they stay as fallbacks for an outage). A silent
// connection is not taken for a live one: after `heartbeat` without a word from the database it
// asks for one, and a database that does not answer within `heartbeat` more (a stopped backend, a
// connection a NAT dropped; TCP keepalives catch the rest) counts as lost. While it is not
// listening no cached answer is current: every request reads the database again (the kept answers
// serve only while the database cannot be reached), and it connects again with a growing pause. A
// cached answer is thus at most about two heartbeats behind the database.
class CatalogueListener {
  public:
    static constexpr const char* Channel = "kavlo_catalogue";

    CatalogueListener(PgSettings settings, CatalogueCache& cache, ServerMetrics& metrics,
                      std::chrono::milliseconds heartbeat = std::chrono::milliseconds(2000));
    ~CatalogueListener();
    CatalogueListener(const CatalogueListener&) = delete;
    CatalogueListener& operator=(const CatalogueListener&) = delete;

    // Whether it listens now (the health endpoint reports it).
    bool Listening() const { return listening_.load(); }
    // Blocks until it listens or `timeout` passes.
    bool WaitListening(std::chrono::milliseconds timeout);
    // Time since the database last showed that the listening connection works (a notice or a
    // heartbeat answer): how far behind cached answers may be.
    std::chrono::milliseconds SinceConfirmed() const;

  private:
    void Run();
    void Listen(PgConnection& connection);
    void Confirmed();
    bool TakeNotices(PgConnection& connection);  // whether the catalogue changed

    const PgSettings settings_;
    CatalogueCache& cache_;
    ServerMetrics& metrics_;
    const std::chrono::milliseconds heartbeat_;
    std::atomic<int64_t> confirmedAt_{0};  // steady clock, milliseconds
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listening_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace kavlo
