#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kavlo {

// A token bucket per client: `perMinute` requests a minute on average, at most `perMinute` at
// once. The table forgets clients whose bucket is full again, so it stays small. Any thread.
class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(int perMinute) : perMinute_(perMinute) {}
    // Whether `client` may make one more request at `now` (and counts it when so).
    bool Allow(const std::string& client, Clock::time_point now = Clock::now());

  private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    const int perMinute_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace kavlo
