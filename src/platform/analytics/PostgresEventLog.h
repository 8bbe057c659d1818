#pragma once

#include <mutex>
#include <string>

#include "platform/analytics/EventLog.h"

struct pg_conn;

namespace kavlo {

// The event log in PostgreSQL, for many readers writing to one place: table
// `analytics_events` (seq, time timestamptz, install_id, event_name, parameter_name,
// parameter_text, parameter_number), created when missing (a role that may only add events
// needs no other right once it is there). A text value goes to
// parameter_text, a float to parameter_number (float8, exact). Times keep microseconds.
//
// `connection` is a libpq connection string or URI ("postgresql://kavlo@db.example/kavlo");
// `password`, when not empty, is passed to libpq on its own so that it never sits in a text
// that could be logged (libpq also reads PGPASSWORD and ~/.pgpass). One connection, opened on
// first use and again after it breaks; appends go through a prepared statement, one
// transaction a batch.
class PostgresEventLog : public EventLog {
  public:
    PostgresEventLog(std::string connection, std::string password);
    ~PostgresEventLog() override;
    PostgresEventLog(const PostgresEventLog&) = delete;
    PostgresEventLog& operator=(const PostgresEventLog&) = delete;

    // The statements that make the event table when missing (one script).
    static std::string SchemaSql();

    EventLogError Append(const std::vector<AnalyticsEvent>& events) override;
    EventLogError ReadAll(std::vector<AnalyticsEvent>& events) override;
    EventLogError Summarize(EventSummary& summary) override;
    // Host, port, database and user of the connection: never the password.
    std::string Describe() const override;

  private:
    EventLogError ConnectLocked();
    void CloseLocked();

    const std::string connection_;
    const std::string password_;
    std::string description_;
    std::mutex mutex_;
    pg_conn* conn_ = nullptr;
};

}  // namespace kavlo
