#include "server/CatalogueRefresher.h"

#include <algorithm>
#include <optional>

#include "platform/log/Log.h"
#include "server/CatalogueCache.h"
#include "server/PgPool.h"
#include "server/ServerMetrics.h"
#include "server/kosync/EpisodeIndex.h"
#include "server/opds/CatalogueSnapshots.h"

namespace kavlo {
namespace {

using Clock = std::chrono::steady_clock;
// How often a wait looks up from the cache (to stop, to see a first request for the feeds).
constexpr std::chrono::milliseconds Tick{100};

}  // namespace

CatalogueRefresher::CatalogueRefresher(PgPool& pool, CatalogueCache& cache,
                                       CatalogueSnapshots& snapshots, EpisodeIndex& episodes,
                                       ServerMetrics& metrics, Timing timing)
    : pool_(pool),
      cache_(cache),
      snapshots_(snapshots),
      episodes_(episodes),
      metrics_(metrics),
      timing_(timing),
      thread_([this] { Run(); }) {}

CatalogueRefresher::~CatalogueRefresher() {
    stopping_ = true;
    thread_.join();
}

bool CatalogueRefresher::Due(uint64_t generation, Clock::time_point lastRead) const {
    const bool deaf = !cache_.Enabled() && Clock::now() - lastRead >= timing_.longestDelay;
    const bool feeds = snapshots_.Wanted() && (!snapshots_.IsAt(generation) || deaf);
    const bool index = episodes_.Stale(generation) || (episodes_.Enabled() && deaf);
    return feeds || index;
}

uint64_t CatalogueRefresher::Settled(uint64_t generation) {
    const auto latest = Clock::now() + timing_.longestDelay;
    while (!stopping_ && Clock::now() < latest) {
        const uint64_t now = cache_.WaitForChange(generation, timing_.settle);
        if (now == generation) break;  // quiet for `settle`
        generation = now;
    }
    return generation;
}

void CatalogueRefresher::Run() {
    uint64_t generation = cache_.Generation();
    std::optional<uint64_t> read;  // the generation last read under
    Clock::time_point lastRead{};
    int pauseTicks = 10;  // after a failed read; doubles up to 16 seconds while reads fail
    while (!stopping_) {
        if (!Due(generation, lastRead)) {
            generation = cache_.WaitForChange(generation, Tick);
            continue;
        }
        // A change waits for the changes after it; a first read, a miss, a waiting request not.
        if (read && *read != generation) generation = Settled(generation);
        if (stopping_) break;
        try {
            auto db = pool_.Take();
            episodes_.Rebuild(*db, generation);
            if (snapshots_.Wanted()) snapshots_.Refresh(*db, generation);
            read = generation;
            lastRead = Clock::now();
            pauseTicks = 10;
        } catch (const std::exception& e) {
            metrics_.DatabaseError();
            Log::Error("The open catalogue could not be read again: {0}", e.what());
            for (int i = 0; i < pauseTicks && !stopping_; ++i) std::this_thread::sleep_for(Tick);
            pauseTicks = std::min(pauseTicks * 2, 160);
        }
    }
}

}  // namespace kavlo
