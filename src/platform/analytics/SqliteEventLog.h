#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/analytics/EventLog.h"

struct sqlite3;

namespace kavlo {

// The event log in a SQLite file (by default "analytics.db" in the data folder), one table
// `analytics_events` (seq, time, install_id, event_name, parameter_name, parameter_value).
// `time` is UTC text with nanoseconds ("2024-05-01T09:30:00.123456789Z"); `parameter_value`
// has no declared type, so a text stays text and a float stays a float, bit for bit (a NaN,
// which SQLite cannot keep, is stored as NULL beside a parameter name and read back as NaN).
// The file is opened on first use and again after a failure; it is written in WAL mode with
// full syncs, and several processes may read and write it at once.
class SqliteEventLog : public EventLog {
  public:
    explicit SqliteEventLog(std::filesystem::path file);
    ~SqliteEventLog() override;
    SqliteEventLog(const SqliteEventLog&) = delete;
    SqliteEventLog& operator=(const SqliteEventLog&) = delete;

    EventLogError Append(const std::vector<AnalyticsEvent>& events) override;
    EventLogError ReadAll(std::vector<AnalyticsEvent>& events) override;
    EventLogError Summarize(EventSummary& summary) override;
    std::string Describe() const override;

  private:
    EventLogError OpenLocked();
    EventLogError Failure(int code, const std::string& what);
    void CloseLocked();

    const std::filesystem::path file_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace kavlo
