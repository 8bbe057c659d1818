/*
 * Keeps analytics events in a local SQLite file and reads them back, whole or as counts. Append,
 * ReadAll and Summarize each take mutex_ and call OpenLocked, which opens the file and creates the
 * table on first use and afterwards returns at once. SQLite errors go through Failure, which
 * builds the message and closes the connection when CodeOf says Unavailable, so the next call
 * opens it again. The Statement handles are local to each method and are finalized before the lock
 * is released.
 */
#include "platform/analytics/SqliteEventLog.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/analytics/EventTime.h"

namespace kavlo {
namespace {

// parameter_value has no declared type on purpose of storage: SQLite then keeps each value as it
// was bound, so the text "12" stays text and 12.0 stays a number, and ReadAll can tell them apart
// by the stored type.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS analytics_events (
    seq INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    install_id TEXT NOT NULL,
    event_name TEXT NOT NULL,
    parameter_name TEXT,
    parameter_value
);
CREATE INDEX IF NOT EXISTS analytics_events_by_name
    ON analytics_events (event_name, parameter_name);
)sql";

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The low byte of an extended result code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
// 0xFF is 10, SQLITE_IOERR, so it counts as Unavailable.
EventLogErrorCode CodeOf(int code) {
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_PROTOCOL:
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return EventLogErrorCode::Unavailable;
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_TOOBIG:
            return EventLogErrorCode::Rejected;
        default:
            return EventLogErrorCode::Backend;
    }
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

}  // namespace

SqliteEventLog::SqliteEventLog(std::filesystem::path file) : file_(std::move(file)) {}

SqliteEventLog::~SqliteEventLog() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

std::string SqliteEventLog::Describe() const { return "sqlite:" + file_.string(); }

// Call with mutex_ held. A caller's statement may still be alive here; sqlite3_close_v2 allows
// that and frees the connection when the last one is finalized.
void SqliteEventLog::CloseLocked() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// The message is built before CloseLocked, because it belongs to the connection. Callers must
// expect db_ to be null afterwards.
EventLogError SqliteEventLog::Failure(int code, const std::string& what) {
    EventLogError error{CodeOf(code),
                        what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code))};
    // A connection left in a doubtful state is opened afresh on the next call.
    if (error.code == EventLogErrorCode::Unavailable) CloseLocked();
    return error;
}

EventLogError SqliteEventLog::OpenLocked() {
    if (db_) return {};
    std::error_code ec;
    // An error here is not reported by itself: without the folder, opening the file fails just
    // below and gives the message.
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so each use of db_
    // must hold mutex_.
    const int rc =
        sqlite3_open_v2(file_.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return {EventLogErrorCode::Unavailable, "cannot open the event log: " + message};
    }
    // Set before the setup steps, because Failure reads its message from db_ and closes it.
    db_ = db;
    sqlite3_busy_timeout(db_, 5000);
    char* message = nullptr;
    const int setup = sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;",
                                   nullptr, nullptr, &message);
    sqlite3_free(message);
    if (setup != SQLITE_OK) return Failure(setup, "cannot set up the event log");
    const int schema = sqlite3_exec(db_, Schema, nullptr, nullptr, nullptr);
    if (schema != SQLITE_OK) return Failure(schema, "cannot create the event table");
    return {};
}

// An empty batch still opens the file and creates the table, then returns without a transaction.
EventLogError SqliteEventLog::Append(const std::vector<AnalyticsEvent>& events) {
    std::lock_guard lock(mutex_);
    if (auto error = OpenLocked(); !error.Ok()) return error;
    if (events.empty()) return {};
    // IMMEDIATE takes the write lock now, so waiting for another writer, up to the 5000 ms busy
    // timeout, happens before any row is inserted.
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Failure(rc, "cannot begin appending");

    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db_,
                            "INSERT INTO analytics_events (time, install_id, event_name, "
                            "parameter_name, parameter_value) VALUES (?1, ?2, ?3, ?4, ?5)",
                            -1, &raw, nullptr);
    Statement insert(raw);
    // Failure copies the message before ROLLBACK can replace it. If it closed the connection, db_
    // is null and ROLLBACK is skipped: SQLite undoes the open transaction itself once `insert` is
    // finalized and the connection goes away.
    auto rollback = [&](int code, const char* what) {
        EventLogError error = Failure(code, what);
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    };
    if (rc != SQLITE_OK) return rollback(rc, "cannot prepare the append");

    for (const auto& event : events) {
        // Bindings survive a reset, so without clearing them an event with no parameter would take
        // over the previous event's name and value.
        sqlite3_reset(insert.get());
        sqlite3_clear_bindings(insert.get());
        BindText(insert.get(), 1, FormatEventTime(event.time));
        BindText(insert.get(), 2, event.installId);
        BindText(insert.get(), 3, event.name);
        if (event.parameter) {
            BindText(insert.get(), 4, event.parameter->name);
            if (const auto* text = std::get_if<std::string>(&event.parameter->value))
                BindText(insert.get(), 5, *text);
            else if (const double number = std::get<double>(event.parameter->value);
                     !std::isnan(number))
                sqlite3_bind_double(insert.get(), 5, number);
        }
        rc = sqlite3_step(insert.get());
        if (rc != SQLITE_DONE) return rollback(rc, "cannot append an event");
    }
    insert.reset();
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rollback(rc, "cannot commit the events");
    return {};
}

EventLogError SqliteEventLog::ReadAll(std::vector<AnalyticsEvent>& events) {
    std::lock_guard lock(mutex_);
    if (auto error = OpenLocked(); !error.Ok()) return error;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_,
                                "SELECT time, install_id, event_name, parameter_name, "
                                "parameter_value FROM analytics_events ORDER BY seq",
                                -1, &raw, nullptr);
    Statement select(raw);
    if (rc != SQLITE_OK) return Failure(rc, "cannot read the events");
    events.clear();
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        AnalyticsEvent event;
        const std::string time = ColumnText(select.get(), 0);
        const auto parsed = ParseEventTime(time);
        // A time that does not parse ends the read with Backend; the connection stays open, as the
        // fault lies in the row.
        if (!parsed) return {EventLogErrorCode::Backend, "an event has the bad time " + time};
        event.time = *parsed;
        event.installId = ColumnText(select.get(), 1);
        event.name = ColumnText(select.get(), 2);
        if (sqlite3_column_type(select.get(), 3) != SQLITE_NULL) {
            AnalyticsParameter parameter{ColumnText(select.get(), 3), std::string()};
            // The stored type picks the kind of value. NULL beside a parameter name is the NaN
            // that Append left unbound, and it is turned back into NaN here.
            switch (sqlite3_column_type(select.get(), 4)) {
                case SQLITE_TEXT:
                    parameter.value = ColumnText(select.get(), 4);
                    break;
                case SQLITE_FLOAT:
                case SQLITE_INTEGER:
                    parameter.value = sqlite3_column_double(select.get(), 4);
                    break;
                default:
                    parameter.value = std::numeric_limits<double>::quiet_NaN();
            }
            event.parameter = std::move(parameter);
        }
        events.push_back(std::move(event));
    }
    // The loop ends on anything but a row; only SQLITE_DONE means that all rows were read.
    if (rc != SQLITE_DONE) return Failure(rc, "cannot read the events");
    return {};
}

EventLogError SqliteEventLog::Summarize(EventSummary& summary) {
    std::lock_guard lock(mutex_);
    if (auto error = OpenLocked(); !error.Ok()) return error;
    // Emptied before the queries run, so after an error the caller's earlier figures are gone.
    summary = {};
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT COUNT(DISTINCT install_id) FROM analytics_events", -1,
                                &raw, nullptr);
    Statement total(raw);
    if (rc != SQLITE_OK) return Failure(rc, "cannot count the readers");
    // An aggregate without GROUP BY yields one row even for an empty table, so a missing row is an
    // error and not a count of zero.
    if ((rc = sqlite3_step(total.get())) != SQLITE_ROW)
        return Failure(rc, "cannot count the readers");
    summary.installs = sqlite3_column_int64(total.get(), 0);
    total.reset();

    // Groups by event and parameter name, with NULL as a group of its own. An install active in
    // several groups counts in each, so these figures can add up to more than summary.installs.
    rc = sqlite3_prepare_v2(db_,
                            "SELECT event_name, parameter_name, COUNT(*), "
                            "COUNT(DISTINCT install_id) FROM analytics_events "
                            "GROUP BY event_name, parameter_name "
                            "ORDER BY event_name, parameter_name NULLS FIRST",
                            -1, &raw, nullptr);
    Statement grouped(raw);
    if (rc != SQLITE_OK) return Failure(rc, "cannot count the events");
    while ((rc = sqlite3_step(grouped.get())) == SQLITE_ROW) {
        EventCount count;
        count.eventName = ColumnText(grouped.get(), 0);
        if (sqlite3_column_type(grouped.get(), 1) != SQLITE_NULL)
            count.parameterName = ColumnText(grouped.get(), 1);
        count.events = sqlite3_column_int64(grouped.get(), 2);
        count.installs = sqlite3_column_int64(grouped.get(), 3);
        summary.counts.push_back(std::move(count));
    }
    if (rc != SQLITE_DONE) return Failure(rc, "cannot count the events");
    return {};
}

}  // namespace kavlo
