/*
 * Counts requests, their latency and cache and database events in atomic counters, and prints them
 * in the Prometheus text format. Each request adds to one status class, one latency bucket and a
 * running total of microseconds for its route. Printing only reads, so counters never reset, and a
 * request recorded meanwhile may show in one line and not yet in another.
 */
#include "server/ServerMetrics.h"

#include <fmt/format.h>

namespace kavlo {
namespace {

// Indexed by the value of Route, so the names must keep the order of that enum and cover every
// route.
constexpr const char* RouteNames[] = {"catalogue", "links",  "landing", "events", "readers",
                                      "kosync",    "health", "metrics", "other"};

}  // namespace

void ServerMetrics::Request(Route route, int status, std::chrono::microseconds latency) {
    auto& counters = routes_[static_cast<size_t>(route)];
    const int cls = status / 100;
    // 204 counts as class 2 and 503 as class 5; a status outside 100 to 599 is put in class 5 so
    // the index stays in range.
    counters.byClass[cls >= 1 && cls <= 5 ? cls : 5].fetch_add(1, std::memory_order_relaxed);
    const double seconds = latency.count() / 1e6;
    // A latency equal to a bound stays in that bound's bucket, as "le" (less or equal) requires.
    // One above every bound lands in the extra last bucket, printed as +Inf.
    size_t bucket = 0;
    while (bucket < BucketSeconds.size() && seconds > BucketSeconds[bucket]) ++bucket;
    counters.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    counters.microsTotal.fetch_add(static_cast<uint64_t>(latency.count()),
                                   std::memory_order_relaxed);
}

std::string ServerMetrics::Text() const {
    std::string out;
    out += "# TYPE kavlo_requests_total counter\n";
    for (size_t r = 0; r < routes_.size(); ++r)
        for (int cls = 1; cls <= 5; ++cls)
            if (auto n = routes_[r].byClass[cls].load())
                out += fmt::format("kavlo_requests_total{{route=\"{0}\",status=\"{1}xx\"}} {2}\n",
                                   RouteNames[r], cls, n);
    out += "# TYPE kavlo_request_seconds histogram\n";
    for (size_t r = 0; r < routes_.size(); ++r) {
        // Buckets are stored apart but printed as running sums: 3, 2 and 1 come out as 3, 5 and 6.
        uint64_t cumulative = 0;
        for (size_t b = 0; b < routes_[r].buckets.size(); ++b) {
            cumulative += routes_[r].buckets[b].load();
            const std::string le =
                b < BucketSeconds.size() ? fmt::format("{0}", BucketSeconds[b]) : "+Inf";
            out += fmt::format("kavlo_request_seconds_bucket{{route=\"{0}\",le=\"{1}\"}} {2}\n",
                               RouteNames[r], le, cumulative);
        }
        out += fmt::format("kavlo_request_seconds_sum{{route=\"{0}\"}} {1}\n", RouteNames[r],
                           routes_[r].microsTotal.load() / 1e6);
        // Uses the sum just built instead of a counter of its own, so it always equals the +Inf
        // bucket.
        out += fmt::format("kavlo_request_seconds_count{{route=\"{0}\"}} {1}\n", RouteNames[r],
                           cumulative);
    }
    out += fmt::format("# TYPE kavlo_cache_hits_total counter\nkavlo_cache_hits_total {0}\n",
                       cacheHits_.load());
    out += fmt::format("# TYPE kavlo_cache_misses_total counter\nkavlo_cache_misses_total {0}\n",
                       cacheMisses_.load());
    out += fmt::format("# TYPE kavlo_cache_drops_total counter\nkavlo_cache_drops_total {0}\n",
                       cacheDrops_.load());
    out += fmt::format("# TYPE kavlo_stale_answers_total counter\nkavlo_stale_answers_total {0}\n",
                       staleAnswers_.load());
    out +=
        fmt::format("# TYPE kavlo_database_errors_total counter\nkavlo_database_errors_total {0}\n",
                    databaseErrors_.load());
    return out;
}

}  // namespace kavlo
