#pragma once

#include <string>

namespace kavlo {

class PgConnection;

// Attempts counted in the database, so every instance counts the same ones: at most
// `perMinute` for a key (an address, a reader) in each minute of the clock. Throws PgError.
class SharedRateLimiter {
  public:
    SharedRateLimiter(std::string kind, int perMinute)
        : kind_(std::move(kind)), perMinute_(perMinute) {}

    // Counts one attempt for `key` and says whether it is within the limit.
    bool Allow(PgConnection& db, const std::string& key) const;

  private:
    const std::string kind_;
    const int perMinute_;
};

}  // namespace kavlo
