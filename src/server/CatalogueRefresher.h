#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace kavlo {

class PgPool;
class CatalogueCache;
class CatalogueSnapshots;
class EpisodeIndex;
class ServerMetrics;

// Keeps what the open protocols read from the whole catalogue (the feeds' snapshot, the
// episode files' index) up to date on a thread of its own, so that no request waits for either
// to be read again. It reads them again once the catalogue cache's generation moves on (a
// change, a listener lost or regained), after the changes have paused for `settle` (a publish
// of many documents is read once) but never later than `longestDelay` after the first; while no
// change can be noticed (the listener is down) every `longestDelay`; and, for the index, after a
// lookup missed (EpisodeIndex). A read that fails (the database away) is tried again after a
// second, then after twice as long each time up to 16 seconds; meanwhile requests keep the last
// one.
class CatalogueRefresher {
  public:
    struct Timing {
        std::chrono::milliseconds settle{50};
        std::chrono::milliseconds longestDelay{2000};
    };

    CatalogueRefresher(PgPool& pool, CatalogueCache& cache, CatalogueSnapshots& snapshots,
                       EpisodeIndex& episodes, ServerMetrics& metrics, Timing timing);
    CatalogueRefresher(PgPool& pool, CatalogueCache& cache, CatalogueSnapshots& snapshots,
                       EpisodeIndex& episodes, ServerMetrics& metrics)
        : CatalogueRefresher(pool, cache, snapshots, episodes, metrics, Timing{}) {}
    ~CatalogueRefresher();
    CatalogueRefresher(const CatalogueRefresher&) = delete;
    CatalogueRefresher& operator=(const CatalogueRefresher&) = delete;

  private:
    void Run();
    // Waits for a change to settle; the generation then.
    uint64_t Settled(uint64_t generation);
    bool Due(uint64_t generation, std::chrono::steady_clock::time_point lastRead) const;

    PgPool& pool_;
    CatalogueCache& cache_;
    CatalogueSnapshots& snapshots_;
    EpisodeIndex& episodes_;
    ServerMetrics& metrics_;
    const Timing timing_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kavlo
