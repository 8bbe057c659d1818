#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/PgConnection.h"

namespace kavlo {

class CatalogueCache;
class ServerMetrics;

// Listens on its own connection for the database's notices of catalogue changes (channel
// "kavlo_catalogue", raised by a trigger that `kavlo-server migrate` installs) and drops the
// instance's cache on each. While it is not listening the cache keeps nothing, so no instance
// serves a stale catalogue for longer than one request; it connects again with a growing pause.
class CatalogueListener {
  public:
    static constexpr const char* Channel = "kavlo_catalogue";

    CatalogueListener(PgSettings settings, CatalogueCache& cache, ServerMetrics& metrics);
    ~CatalogueListener();
    CatalogueListener(const CatalogueListener&) = delete;
    CatalogueListener& operator=(const CatalogueListener&) = delete;

    // Whether it listens now (the health endpoint reports it).
    bool Listening() const { return listening_.load(); }
    // Blocks until it listens or `timeout` passes.
    bool WaitListening(std::chrono::milliseconds timeout);

  private:
    void Run();
    void Listen(PgConnection& connection);

    const PgSettings settings_;
    CatalogueCache& cache_;
    ServerMetrics& metrics_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listening_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace kavlo
