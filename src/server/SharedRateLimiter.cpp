#include "server/SharedRateLimiter.h"

#include <atomic>

#include "server/PgConnection.h"

namespace kavlo {
namespace {

// One row per key and minute; rows of minutes past are removed now and then by the same call.
constexpr const char* CountSql =
    "INSERT INTO kavlo_rate_limits (key, minute, hits) VALUES ($1, date_trunc('minute', now()), 1)"
    " ON CONFLICT (key) DO UPDATE SET"
    " hits = CASE WHEN kavlo_rate_limits.minute = excluded.minute"
    " THEN kavlo_rate_limits.hits + 1 ELSE 1 END, minute = excluded.minute"
    " RETURNING hits";
constexpr const char* ForgetSql =
    "DELETE FROM kavlo_rate_limits WHERE minute < date_trunc('minute', now()) - interval '1 hour'";

}  // namespace

bool SharedRateLimiter::Allow(PgConnection& db, const std::string& key) const {
    auto rows = db.Exec(CountSql, {kind_ + ":" + key});
    const int hits = std::stoi(std::string(rows.Text(0, 0)));
    static std::atomic<unsigned> counted{0};
    if ((++counted & 1023) == 0) db.Exec(ForgetSql);
    return hits <= perMinute_;
}

}  // namespace kavlo
