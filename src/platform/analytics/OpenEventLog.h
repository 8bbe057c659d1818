#pragma once

#include <memory>
#include <string>

#include "platform/analytics/EventLog.h"

namespace kavlo {

class Configuration;

// The event log the configuration names (docs/configuration.md):
//   "analytics.url" absent or ""  ->  SQLite file "analytics.db" in `dataDir`
//   "sqlite:PATH"                 ->  SQLite file PATH (relative paths are under `dataDir`)
//   "postgresql://..." or "postgres://..." or libpq "key=value" text -> PostgreSQL, with the
//   password from KAVLO_ANALYTICS_PASSWORD or "analytics.password" (or libpq's own sources).
// Throws std::invalid_argument for any other form. Nothing is opened yet.
std::unique_ptr<EventLog> OpenEventLog(const Configuration& config, const std::string& dataDir);

}  // namespace kavlo
