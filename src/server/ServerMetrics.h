#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace kavlo {

// Counters of one instance, read by the metrics endpoint in the plain text exposition format
// of monitoring systems (counter and histogram lines). Any thread, no locks.
class ServerMetrics {
  public:
    enum class Route {
        Catalogue,
        Links,
        Landing,
        Events,
        Readers,
        Kosync,
        Health,
        Metrics,
        Other,
        Count
    };

    void Request(Route route, int status, std::chrono::microseconds latency);
    void CacheHit() { cacheHits_.fetch_add(1, std::memory_order_relaxed); }
    void CacheMiss() { cacheMisses_.fetch_add(1, std::memory_order_relaxed); }
    void DatabaseError() { databaseErrors_.fetch_add(1, std::memory_order_relaxed); }
    void CacheDropped() { cacheDrops_.fetch_add(1, std::memory_order_relaxed); }
    void StaleAnswer() { staleAnswers_.fetch_add(1, std::memory_order_relaxed); }

    std::string Text() const;

  private:
    static constexpr std::array<double, 10> BucketSeconds = {0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                             0.025,  0.05,  0.1,    0.5,   1.0};
    struct RouteCounters {
        std::array<std::atomic<uint64_t>, 6> byClass{};  // 1xx..5xx by first digit, [0] unused
        std::array<std::atomic<uint64_t>, BucketSeconds.size() + 1> buckets{};
        std::atomic<uint64_t> microsTotal{0};
    };
    std::array<RouteCounters, static_cast<size_t>(Route::Count)> routes_;
    std::atomic<uint64_t> cacheHits_{0}, cacheMisses_{0}, databaseErrors_{0}, cacheDrops_{0},
        staleAnswers_{0};
};

}  // namespace kavlo
