/*
 * Picks the event log's backend from the form of analytics.url, with a SQLite file in the data
 * folder when it is empty.
 */
#include "platform/analytics/OpenEventLog.h"

#include <filesystem>
#include <stdexcept>

#include "platform/analytics/PostgresEventLog.h"
#include "platform/analytics/SqliteEventLog.h"
#include "platform/services/Configuration.h"

namespace kavlo {

std::unique_ptr<EventLog> OpenEventLog(const Configuration& config, const std::string& dataDir) {
    const std::string url = config.GetString("analytics.url");
    if (url.empty())
        return std::make_unique<SqliteEventLog>(std::filesystem::path(dataDir) / "analytics.db");
    if (url.rfind("sqlite:", 0) == 0) {
        // Skips the 7 characters of "sqlite:". A relative path starts at dataDir, not the working
        // directory, so "sqlite:a.db" with "/data" gives "/data/a.db".
        std::filesystem::path file = url.substr(7);
        if (file.empty()) throw std::invalid_argument("analytics.url \"sqlite:\" names no file");
        if (file.is_relative()) file = std::filesystem::path(dataDir) / file;
        return std::make_unique<SqliteEventLog>(file);
    }
    // An equals sign anywhere marks the key=value form, as in "host=db dbname=stats". The sqlite
    // test comes first because a file path may contain one too.
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0 ||
        url.find('=') != std::string::npos)
        return std::make_unique<PostgresEventLog>(
            url, config.EnvOr("KAVLO_ANALYTICS_PASSWORD", "analytics.password"));
    // The text may hold a password: it is not repeated in the message.
    throw std::invalid_argument(
        "analytics.url must be sqlite:PATH or a postgresql:// connection string");
}

}  // namespace kavlo
