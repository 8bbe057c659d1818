/*
 * Queues events in a local SQLite file and posts them to a service from a background thread.
 * Append commits rows and wakes SendLoop, which goes round NextBatch, Token, the POST and Forget;
 * rows leave the queue through Forget, once the service has taken the batch or refused it with 400
 * or 413. mutex_ guards the database handle and stopping_, and is not held during a request, so
 * Append need not wait for the network. wake_ rouses the sender, sent_ those waiting for an empty
 * queue. Methods ending in Locked expect the mutex to be held.
 */
#include "platform/analytics/ServiceEventLog.h"

#include <rapidjson/document.h>
#include <sqlite3.h>

#include "platform/analytics/EventBatchJson.h"
#include "platform/analytics/EventTime.h"
#include "platform/log/Log.h"
#include "platform/net/ServiceClient.h"
#include "platform/random/SecureRandom.h"

namespace kavlo {
namespace {

// WAL with synchronous=FULL syncs the log at each commit, which is what lets Append call its
// events stored. A null batch marks a row not yet claimed for sending; NextBatch fills it in.
// Numbers are kept as the text EventBatchJson writes and reads.
constexpr const char* Schema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS queued_events ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, install_id TEXT NOT NULL,"
    " name TEXT NOT NULL, parameter_name TEXT, parameter_text TEXT, parameter_number TEXT,"
    " batch TEXT);"
    "CREATE INDEX IF NOT EXISTS queued_events_by_batch ON queued_events (batch, seq);"
    "CREATE TABLE IF NOT EXISTS sender_token (token TEXT NOT NULL);";

// Owns one prepared statement and finalizes it at the end of the scope. If preparing fails, stmt
// stays null and sqlite3_step returns an error code, so callers see the failure at their first
// step.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    void Text(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as FormatEventTime's
        // result may be bound. Bind positions start at 1, while column positions start at 0.
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    std::string Column(int index) {
        // The text is fetched before its byte count, because fetching may convert the value and
        // change its size. The pointer lasts only until the next step, hence the copy.
        const auto* text = sqlite3_column_text(stmt, index);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  sqlite3_column_bytes(stmt, index))
                    : "";
    }
    bool IsNull(int index) { return sqlite3_column_type(stmt, index) == SQLITE_NULL; }
};

// Reads SQLite's latest error, so it has to be called before a rollback or close replaces it.
EventLogError Failed(sqlite3* db, const std::string& what) {
    return {EventLogErrorCode::Unavailable, what + ": " + (db ? sqlite3_errmsg(db) : "no queue")};
}

// Relies on the column order time, install_id, name, parameter_name, parameter_text,
// parameter_number, which the selects in ReadAll and NextBatch share. A time that does not parse
// becomes a default Timestamp, and a null text means that the value is the number.
AnalyticsEvent ReadRow(Statement& row) {
    AnalyticsEvent event;
    event.time = ParseEventTime(row.Column(0)).value_or(Timestamp{});
    event.installId = row.Column(1);
    event.name = row.Column(2);
    if (!row.IsNull(3)) {
        event.parameter = AnalyticsParameter{
            row.Column(3), row.IsNull(4)
                               ? AnalyticsValue(EventBatchJson::ParseNumber(row.Column(5)))
                               : AnalyticsValue(row.Column(4))};
    }
    return event;
}

}  // namespace

ServiceEventLog::ServiceEventLog(std::unique_ptr<ServiceClient> client,
                                 std::filesystem::path queueFile)
    : ServiceEventLog(std::move(client), std::move(queueFile), Options()) {}

ServiceEventLog::ServiceEventLog(std::unique_ptr<ServiceClient> client,
                                 std::filesystem::path queueFile, Options options)
    : client_(std::move(client)), file_(std::move(queueFile)), options_(options) {
    // Started in the body, when the other members are already built, since SendLoop uses them at
    // once.
    sender_ = std::thread([this] { SendLoop(); });
}

ServiceEventLog::~ServiceEventLog() {
    if (!outage_) WaitSentWhileReachable(options_.shutdownGrace);
    {
        // Setting the flag under the mutex keeps it from slipping in between the sender's test of
        // it and its going to sleep, which would lose the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The flag is looked at between sends, so a request under way finishes first. The database is
    // closed after the join because the sender uses it until then.
    sender_.join();
    if (db_) sqlite3_close(db_);
}

std::string ServiceEventLog::Describe() const {
    return "the Kavlo service at " + client_->baseUrl() + " (queue " + file_.string() + ")";
}

EventLogError ServiceEventLog::OpenLocked() {
    if (db_) return {};
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails: it holds the error text and
        // still has to be closed. Resetting db_ makes the next call try again, so a set db_ means
        // that the queue is ready.
        EventLogError error = Failed(db_, "Cannot open the event queue " + file_.string());
        sqlite3_close(db_);
        db_ = nullptr;
        return error;
    }
    // Set before the schema runs, so that a lock held by another connection is waited out for up
    // to 5 seconds.
    sqlite3_busy_timeout(db_, 5000);
    if (sqlite3_exec(db_, Schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        EventLogError error = Failed(db_, "Cannot prepare the event queue " + file_.string());
        sqlite3_close(db_);
        db_ = nullptr;
        return error;
    }
    return {};
}

EventLogError ServiceEventLog::Append(const std::vector<AnalyticsEvent>& events) {
    {
        std::lock_guard lock(mutex_);
        if (auto error = OpenLocked(); !error.Ok()) return error;
        if (events.empty()) return {};
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        Statement insert(db_,
                         "INSERT INTO queued_events (time, install_id, name, parameter_name,"
                         " parameter_text, parameter_number) VALUES (?, ?, ?, ?, ?, ?)");
        for (const auto& e : events) {
            sqlite3_reset(insert.stmt);
            // A reset keeps the old bindings. Without clearing them, an event with no parameter
            // would take over that of the event before it.
            sqlite3_clear_bindings(insert.stmt);
            insert.Text(1, FormatEventTime(e.time, 9));
            insert.Text(2, e.installId);
            insert.Text(3, e.name);
            if (e.parameter) {
                insert.Text(4, e.parameter->name);
                if (const auto* text = std::get_if<std::string>(&e.parameter->value))
                    insert.Text(5, *text);
                else
                    insert.Text(6,
                                EventBatchJson::NumberText(std::get<double>(e.parameter->value)));
            }
            if (sqlite3_step(insert.stmt) != SQLITE_DONE) {
                // The error text is taken before ROLLBACK runs. The events of one call are queued
                // together or not at all.
                EventLogError error = Failed(db_, "Cannot queue the events");
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                return error;
            }
        }
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            EventLogError error = Failed(db_, "Cannot queue the events");
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return error;
        }
    }
    // Notified after the lock is released, so the woken sender can take the mutex at once.
    wake_.notify_all();
    return {};
}

EventLogError ServiceEventLog::ReadAll(std::vector<AnalyticsEvent>& events) {
    std::lock_guard lock(mutex_);
    if (auto error = OpenLocked(); !error.Ok()) return error;
    events.clear();
    Statement rows(db_,
                   "SELECT time, install_id, name, parameter_name, parameter_text, parameter_number"
                   " FROM queued_events ORDER BY seq");
    while (sqlite3_step(rows.stmt) == SQLITE_ROW) events.push_back(ReadRow(rows));
    return {};
}

EventLogError ServiceEventLog::Summarize(EventSummary& summary) {
    std::lock_guard lock(mutex_);
    if (auto error = OpenLocked(); !error.Ok()) return error;
    summary = {};
    // A separate count, because one install can appear in several of the groups below.
    Statement installs(db_, "SELECT count(DISTINCT install_id) FROM queued_events");
    if (sqlite3_step(installs.stmt) == SQLITE_ROW)
        summary.installs = sqlite3_column_int64(installs.stmt, 0);
    // SQLite sorts nulls first, so the count for events without a parameter comes before the same
    // event's named ones.
    Statement rows(
        db_,
        "SELECT name, parameter_name, count(*), count(DISTINCT install_id) FROM queued_events"
        " GROUP BY name, parameter_name ORDER BY name, parameter_name");
    while (sqlite3_step(rows.stmt) == SQLITE_ROW) {
        EventCount count;
        count.eventName = rows.Column(0);
        if (!rows.IsNull(1)) count.parameterName = rows.Column(1);
        count.events = sqlite3_column_int64(rows.stmt, 2);
        count.installs = sqlite3_column_int64(rows.stmt, 3);
        summary.counts.push_back(std::move(count));
    }
    return {};
}

size_t ServiceEventLog::CountLocked() {
    Statement count(db_, "SELECT count(*) FROM queued_events");
    return sqlite3_step(count.stmt) == SQLITE_ROW
               ? static_cast<size_t>(sqlite3_column_int64(count.stmt, 0))
               : 0;
}

bool ServiceEventLog::WaitSent(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!OpenLocked().Ok()) return false;
    // wait_for gives up the mutex while it sleeps, which lets Forget delete rows and notify. The
    // count is tested before the first sleep, so an empty queue returns at once.
    return sent_.wait_for(lock, timeout, [this] { return CountLocked() == 0; });
}

bool ServiceEventLog::WaitSentWhileReachable(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!OpenLocked().Ok()) return false;
    // An outage also ends the wait, so the queue is counted again for the answer: three rows left
    // in an outage give false.
    return sent_.wait_for(lock, timeout, [this] { return outage_ || CountLocked() == 0; }) &&
           CountLocked() == 0;
}

std::string ServiceEventLog::NextBatch(std::vector<AnalyticsEvent>& events) {
    std::lock_guard lock(mutex_);
    if (!OpenLocked().Ok()) return "";
    std::string batch;
    {
        Statement open(
            db_, "SELECT batch FROM queued_events WHERE batch IS NOT NULL ORDER BY seq LIMIT 1");
        if (sqlite3_step(open.stmt) == SQLITE_ROW) batch = open.Column(0);
    }
    if (batch.empty()) {
        // Claiming writes the id into the oldest free rows. With 450 events queued and a batchSize
        // of 200, successive batches hold 200, 200 and 50. Events appended later have no id, so a
        // batch sent again carries the same rows as before.
        batch = SecureRandom::Text(24);
        Statement claim(
            db_,
            "UPDATE queued_events SET batch = ? WHERE seq IN"
            " (SELECT seq FROM queued_events WHERE batch IS NULL ORDER BY seq LIMIT ?)");
        claim.Text(1, batch);
        sqlite3_bind_int64(claim.stmt, 2, static_cast<sqlite3_int64>(options_.batchSize));
        // No row changed means that nothing was waiting; the empty id sends SendLoop to its idle
        // wait.
        if (sqlite3_step(claim.stmt) != SQLITE_DONE || sqlite3_changes(db_) == 0) return "";
    }
    Statement rows(db_,
                   "SELECT time, install_id, name, parameter_name, parameter_text, parameter_number"
                   " FROM queued_events WHERE batch = ? ORDER BY seq");
    rows.Text(1, batch);
    events.clear();
    while (sqlite3_step(rows.stmt) == SQLITE_ROW) events.push_back(ReadRow(rows));
    return batch;
}

void ServiceEventLog::Forget(const std::string& batchId) {
    std::lock_guard lock(mutex_);
    Statement forget(db_, "DELETE FROM queued_events WHERE batch = ?");
    forget.Text(1, batchId);
    sqlite3_step(forget.stmt);
    // Wakes the waits in WaitSent and WaitSentWhileReachable, which then count the rows again.
    sent_.notify_all();
}

std::string ServiceEventLog::Token() {
    // Looks in memory, then in the queue's file, and asks the service last. The mutex is held for
    // the database steps but not for the request between them.
    if (!token_.empty()) return token_;
    {
        std::lock_guard lock(mutex_);
        if (!OpenLocked().Ok()) return "";
        Statement kept(db_, "SELECT token FROM sender_token LIMIT 1");
        if (sqlite3_step(kept.stmt) == SQLITE_ROW) token_ = kept.Column(0);
    }
    if (!token_.empty()) return token_;
    const ServiceResponse issued = client_->Send("POST", "/v1/events/tokens");
    if (issued.status != 201) return "";
    rapidjson::Document doc;
    doc.Parse(issued.body.data(), issued.body.size());
    // An answer of another shape gives no token, and SendLoop treats that like an outage and asks
    // again after its pause.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("token") ||
        !doc["token"].IsString())
        return "";
    token_ = doc["token"].GetString();
    std::lock_guard lock(mutex_);
    Statement keep(db_, "INSERT INTO sender_token (token) VALUES (?)");
    keep.Text(1, token_);
    sqlite3_step(keep.stmt);
    return token_;
}

void ServiceEventLog::ForgetToken() {
    // Both copies have to go: with the stored one left, Token would load the refused token again.
    token_.clear();
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_exec(db_, "DELETE FROM sender_token", nullptr, nullptr, nullptr);
}

void ServiceEventLog::SendLoop() {
    auto pause = options_.firstRetryPause;
    bool waiting = false;  // an outage was logged
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        std::vector<AnalyticsEvent> events;
        const std::string batch = NextBatch(events);
        if (batch.empty()) {
            std::unique_lock lock(mutex_);
            // Append's notify ends this wait early. The 5 seconds bound it when the queue could
            // not be opened: db_ is then null, and the next NextBatch tries to open it again.
            wake_.wait_for(lock, std::chrono::seconds(5),
                           [this] { return stopping_ || (db_ && CountLocked() > 0); });
            continue;
        }
        const std::string token = Token();
        ServiceResponse response;
        // Without a token nothing is posted, and the batch goes on to the retry pause below.
        if (!token.empty())
            response = client_->Send("POST", "/v1/events", EventBatchJson::Write(batch, events),
                                     {"Authorization: Bearer " + token});
        if (response.status == 401) ForgetToken();  // a new one is asked for on the next try
        if (response.status == 200) {
            Forget(batch);
            // A later outage starts again from the shortest pause.
            pause = options_.firstRetryPause;
            if (waiting) Log::Info("Events are reaching the service again");
            waiting = false;
            outage_ = false;
            continue;
        }
        if (response.status == 400 || response.status == 413) {
            Log::Error("The service refused a batch of {0} events, which are dropped: {1}",
                       events.size(), response.body.substr(0, 300));
            // NextBatch hands out the oldest claimed batch first, so a refused one left in the
            // queue would hold up those behind it.
            Forget(batch);
            continue;
        }
        // Logged once per outage; waiting stays set until a batch gets through.
        if (!waiting)
            Log::Info("Events wait on this machine until the service takes them ({0})",
                      response.Reached() ? "it answered " + std::to_string(response.status)
                      : token.empty()    ? std::string("it gave no sender's token")
                                         : response.error);
        waiting = true;
        outage_ = true;
        sent_.notify_all();  // an ending run stops waiting for a service that is not there
        std::unique_lock lock(mutex_);
        // Only stopping_ ends this pause early, so new events do not shorten it.
        wake_.wait_for(lock, pause, [this] { return stopping_; });
        // With the default options the pauses run 500, 1000, 2000 and so on to 32000 ms, then stay
        // at 60000, where doubling would give 64000.
        pause = std::min(pause * 2, options_.longestRetryPause);
    }
}

}  // namespace kavlo
