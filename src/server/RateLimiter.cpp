/*
 * Keeps a lazily refilled token bucket per client: no timer runs, and each call adds what the time
 * since the last one has earned.
 */
#include "server/RateLimiter.h"

#include <algorithm>

namespace kavlo {

bool RateLimiter::Allow(const std::string& client, Clock::time_point now) {
    // Zero or less turns the limit off.
    if (perMinute_ <= 0) return true;
    const double capacity = perMinute_;
    const double perSecond = perMinute_ / 60.0;
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 10000) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double seconds = std::chrono::duration<double>(now - it->second.last).count();
            // A bucket that would be full by now equals a new one, so erasing it changes no
            // answer.
            it = it->second.tokens + seconds * perSecond >= capacity ? buckets_.erase(it)
                                                                     : std::next(it);
        }
    }
    auto [it, added] = buckets_.try_emplace(client, Bucket{capacity, now});
    Bucket& bucket = it->second;
    const double seconds = std::chrono::duration<double>(now - bucket.last).count();
    // With perMinute_ 20, an emptied bucket earns a token in 3 seconds. `now` is taken before the
    // lock and may lie before `last`, hence the clamp at 0.
    bucket.tokens = std::min(capacity, bucket.tokens + std::max(seconds, 0.0) * perSecond);
    bucket.last = now;
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

}  // namespace kavlo
