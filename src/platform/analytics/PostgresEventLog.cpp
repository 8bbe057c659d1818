/*
 * Stores analytics events as rows of one PostgreSQL table and reads them back, in full or as
 * counts. Append, ReadAll and Summarize take the mutex and then call ConnectLocked, which reuses a
 * live connection or makes a new one with the table and the prepared insert in place. The mutex
 * guards that connection, so the methods ending in Locked expect it to be held already. CodeOf
 * turns a failure into an error code; when a query comes back as Unavailable the connection is
 * closed too, so the next call starts from a fresh one.
 */
#include "platform/analytics/PostgresEventLog.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/analytics/EventTime.h"

namespace kavlo {
namespace {

// Both statements can be run again without harm. ReadAll orders by seq, the order of insertion. A
// null parameter_name means the event has no parameter; otherwise Append fills either
// parameter_text or parameter_number and leaves the other null.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS analytics_events (
    seq bigserial PRIMARY KEY,
    time timestamptz NOT NULL,
    install_id text NOT NULL,
    event_name text NOT NULL,
    parameter_name text,
    parameter_text text,
    parameter_number double precision
);
CREATE INDEX IF NOT EXISTS analytics_events_by_name
    ON analytics_events (event_name, parameter_name);
)sql";

// A prepared statement belongs to one server session, so ConnectLocked prepares it again on every
// new connection.
constexpr const char* AppendStatement = "kavlo_analytics_append";

// Results come from libpq and must go back through PQclear; holding them in Result frees them on
// the early returns as well.
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Replaces libpq's default processor, which prints server notices to stderr.
void IgnoreNotice(void*, const char*) {}

// libpq's messages span lines; a log line holds one.
std::string Trimmed(const char* message) {
    std::string text;
    // A run of white space becomes one space, and leading or trailing space goes: "ERROR:
    // bad\n\tvalue\n" gives "ERROR: bad value". A null message counts as empty.
    for (const char* c = message ? message : ""; *c; ++c) {
        const bool space = *c == '\n' || *c == '\t' || *c == '\r' || *c == ' ';
        if (!space)
            text.push_back(*c);
        else if (!text.empty() && text.back() != ' ')
            text.push_back(' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Which failures are worth retrying: connection trouble, shutdown, lack of resources,
// serialisation conflicts. Data that the server refuses is Rejected.
EventLogErrorCode CodeOf(const PGresult* result, const PGconn* conn) {
    // The connection is looked at first, because after a break the result may be null or carry no
    // SQLSTATE.
    if (!conn || PQstatus(conn) != CONNECTION_OK) return EventLogErrorCode::Unavailable;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return EventLogErrorCode::Unavailable;
    const std::string sqlstate = state;
    // The first two characters of an SQLSTATE are its class: "40001" falls in "40" and is worth a
    // retry, "23502" falls in "23" and is Rejected, and "42501" matches neither list and ends as
    // Backend.
    const std::string cls = sqlstate.substr(0, 2);
    if (cls == "08" || cls == "53" || cls == "57" || cls == "40" || cls == "58")
        return EventLogErrorCode::Unavailable;
    if (cls == "22" || cls == "23") return EventLogErrorCode::Rejected;
    return EventLogErrorCode::Backend;
}

// Without a precision, to_chars writes the shortest digits that read back as the same double,
// whatever the locale: 0.1 gives "0.1". NaN and the infinities get the spellings that ParseNumber
// looks for.
std::string NumberText(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return std::string(buffer, end);
}

std::optional<double> ParseNumber(const char* text) {
    const std::string s = text;
    if (s == "NaN") return std::nan("");
    if (s == "Infinity") return HUGE_VAL;
    if (s == "-Infinity") return -HUGE_VAL;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text has to be a number: "1.5x" stops at the x and gives none, as does a value out
    // of double's range.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

// The connection string is parsed here just to build description_; connecting waits for
// ConnectLocked. A string that does not parse still leaves a usable Describe.
PostgresEventLog::PostgresEventLog(std::string connection, std::string password)
    : connection_(std::move(connection)), password_(std::move(password)) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection_.c_str(), &error);
    if (!options) {
        description_ = "postgresql (connection string not understood)";
        PQfreemem(error);
        return;
    }
    std::string host, port, dbname, user;
    for (auto* o = options; o->keyword; ++o) {
        const std::string key = o->keyword;
        const std::string value = o->val ? o->val : "";
        // hostaddr counts only while no host name has been found. The password keyword is not
        // picked up, so one written inside the connection string stays out of description_.
        if (key == "host" || (key == "hostaddr" && host.empty())) host = value;
        if (key == "port") port = value;
        if (key == "dbname") dbname = value;
        if (key == "user") user = value;
    }
    PQconninfoFree(options);
    // Host db, port 5433 and database ev without a user end in "db:5433/ev"; a missing host shows
    // as localhost.
    description_ = "postgresql://" + (user.empty() ? "" : user + "@") +
                   (host.empty() ? "localhost" : host) + (port.empty() ? "" : ":" + port) + "/" +
                   dbname;
}

std::string PostgresEventLog::SchemaSql() { return Schema; }

PostgresEventLog::~PostgresEventLog() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

std::string PostgresEventLog::Describe() const { return description_; }

void PostgresEventLog::CloseLocked() {
    // PQfinish is needed for a connection that failed to open too. Resetting the pointer lets this
    // be called repeatedly.
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

EventLogError PostgresEventLog::ConnectLocked() {
    // PQstatus reads libpq's local state and does not ask the server. A connection dropped while
    // idle therefore still looks good here; the next query fails, and the call after that
    // reconnects.
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return {};
    CloseLocked();
    // The two arrays run in parallel and end with a null. With expand_dbname set, libpq reads the
    // dbname value as a whole connection string, and the entries after it override what that
    // string says, so dbname has to stay first.
    std::vector<const char*> keys{"dbname", "connect_timeout", "application_name"};
    std::vector<const char*> values{connection_.c_str(), "10", "kavlo"};
    if (!password_.empty()) {
        keys.push_back("password");
        values.push_back(password_.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), /*expand_dbname=*/1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // The message belongs to conn_, so it is copied before CloseLocked frees it.
        EventLogError error{
            EventLogErrorCode::Unavailable,
            "cannot connect: " + Trimmed(conn_ ? PQerrorMessage(conn_) : "out of memory")};
        CloseLocked();
        return error;
    }
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
    // The table is made only when it is missing: a role that may only add events (the
    // service's, after `kavlo-server migrate`) needs no right to create anything.
    Result present(PQexec(conn_, "SELECT to_regclass('analytics_events') IS NOT NULL"));
    // to_regclass gives null for an unknown table, so the answer is 't' or 'f'. If the query
    // itself fails, the table counts as missing and creation is tried.
    const bool exists = PQresultStatus(present.get()) == PGRES_TUPLES_OK &&
                        PQntuples(present.get()) == 1 && *PQgetvalue(present.get(), 0, 0) == 't';
    Result schema(exists ? nullptr : PQexec(conn_, Schema));
    if (!exists && PQresultStatus(schema.get()) != PGRES_COMMAND_OK) {
        // Two processes creating the table at once: the loser sees a duplicate; the table is
        // there either way.
        const char* state = PQresultErrorField(schema.get(), PG_DIAG_SQLSTATE);
        const std::string sqlstate = state ? state : "";
        if (sqlstate != "23505" && sqlstate != "42P07") {
            EventLogError error{
                CodeOf(schema.get(), conn_),
                sqlstate == "42501"
                    ? "the event table analytics_events is missing and this role may not create it"
                      " (the database's owner makes it with `kavlo-server migrate`): " +
                          Trimmed(PQresultErrorMessage(schema.get()))
                    : "cannot create the event table: " +
                          Trimmed(PQresultErrorMessage(schema.get()))};
            CloseLocked();
            return error;
        }
    }
    // This comes after the table exists, since the server checks the statement against it. All six
    // values travel as text, and the casts turn the first and last into their column types.
    Result prepared(PQprepare(conn_, AppendStatement,
                              "INSERT INTO analytics_events (time, install_id, event_name, "
                              "parameter_name, parameter_text, parameter_number) "
                              "VALUES ($1::timestamptz, $2, $3, $4, $5, $6::float8)",
                              6, nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        EventLogError error{
            CodeOf(prepared.get(), conn_),
            "cannot prepare the append: " + Trimmed(PQresultErrorMessage(prepared.get()))};
        // Without this close, the next ConnectLocked would find a live connection and return
        // early, with no append statement prepared on it.
        CloseLocked();
        return error;
    }
    return {};
}

EventLogError PostgresEventLog::Append(const std::vector<AnalyticsEvent>& events) {
    std::lock_guard lock(mutex_);
    // Connecting comes before the test for an empty list, so appending nothing still reports
    // whether the server can be used.
    if (auto error = ConnectLocked(); !error.Ok()) return error;
    if (events.empty()) return {};
    // Code and message are taken before ROLLBACK, because the next command overwrites the
    // connection's error text. The rollback undoes the rows already inserted, so if the third of
    // five events is refused none of them stays, and it frees the connection from the failed
    // transaction for later calls.
    auto fail = [&](const PGresult* result, const char* what) {
        EventLogError error{CodeOf(result, conn_), std::string(what) + ": " +
                                                       Trimmed(result ? PQresultErrorMessage(result)
                                                                      : PQerrorMessage(conn_))};
        Result(PQexec(conn_, "ROLLBACK"));
        if (error.code == EventLogErrorCode::Unavailable) CloseLocked();
        return error;
    };
    Result begin(PQexec(conn_, "BEGIN"));
    if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
        return fail(begin.get(), "cannot begin appending");
    for (const auto& event : events) {
        // timestamptz holds microseconds. Cutting to six digits here sends .123456789 as .123456,
        // where the server would round it to .123457.
        const std::string time = FormatEventTime(event.time, 6);
        // Declared outside the branch because values[5] points into it until the statement has
        // run. Entries left null are stored as SQL NULL.
        std::string number;
        const char* values[6] = {
            time.c_str(), event.installId.c_str(), event.name.c_str(), nullptr, nullptr, nullptr};
        int lengths[6] = {0, 0, 0, 0, 0, 0};
        if (event.parameter) {
            values[3] = event.parameter->name.c_str();
            if (const auto* text = std::get_if<std::string>(&event.parameter->value)) {
                values[4] = text->c_str();
            } else {
                number = NumberText(std::get<double>(event.parameter->value));
                values[5] = number.c_str();
            }
        }
        Result inserted(PQexecPrepared(conn_, AppendStatement, 6, values, lengths, nullptr, 0));
        if (PQresultStatus(inserted.get()) != PGRES_COMMAND_OK)
            return fail(inserted.get(), "cannot append an event");
    }
    Result commit(PQexec(conn_, "COMMIT"));
    if (PQresultStatus(commit.get()) != PGRES_COMMAND_OK)
        return fail(commit.get(), "cannot commit the events");
    return {};
}

EventLogError PostgresEventLog::ReadAll(std::vector<AnalyticsEvent>& events) {
    std::lock_guard lock(mutex_);
    if (auto error = ConnectLocked(); !error.Ok()) return error;
    // The time is fetched as a count of microseconds since 1970, so reading it does not depend on
    // the session's time zone or date style.
    Result rows(PQexec(conn_,
                       "SELECT floor(extract(epoch FROM time) * 1000000)::bigint, install_id, "
                       "event_name, parameter_name, parameter_text, parameter_number "
                       "FROM analytics_events ORDER BY seq"));
    if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) {
        EventLogError error{CodeOf(rows.get(), conn_),
                            "cannot read the events: " + Trimmed(PQresultErrorMessage(rows.get()))};
        if (error.code == EventLogErrorCode::Unavailable) CloseLocked();
        return error;
    }
    // Cleared only after the query has succeeded, so a failed query leaves the caller's list as it
    // was.
    events.clear();
    const int n = PQntuples(rows.get());
    for (int i = 0; i < n; ++i) {
        AnalyticsEvent event;
        const long long micros = std::stoll(PQgetvalue(rows.get(), i, 0));
        long long seconds = micros / 1000000, rest = micros % 1000000;
        // Division rounds toward zero, but a Timestamp here gets a fraction that is not negative.
        // For -1500000 it gives -1 and -500000, which become -2 seconds and 500000 microseconds.
        if (rest < 0) {
            rest += 1000000;
            --seconds;
        }
        event.time = Timestamp{seconds, static_cast<int32_t>(rest * 1000)};
        event.installId = PQgetvalue(rows.get(), i, 1);
        event.name = PQgetvalue(rows.get(), i, 2);
        if (!PQgetisnull(rows.get(), i, 3)) {
            AnalyticsParameter parameter{PQgetvalue(rows.get(), i, 3), std::string()};
            // The number column decides the kind of value: when it is null, the parameter is read
            // as text.
            if (!PQgetisnull(rows.get(), i, 5)) {
                const auto number = ParseNumber(PQgetvalue(rows.get(), i, 5));
                if (!number)
                    return {
                        EventLogErrorCode::Backend,
                        std::string("an event has the bad number ") + PQgetvalue(rows.get(), i, 5)};
                parameter.value = *number;
            } else {
                parameter.value = std::string(PQgetvalue(rows.get(), i, 4));
            }
            event.parameter = std::move(parameter);
        }
        events.push_back(std::move(event));
    }
    return {};
}

EventLogError PostgresEventLog::Summarize(EventSummary& summary) {
    std::lock_guard lock(mutex_);
    if (auto error = ConnectLocked(); !error.Ok()) return error;
    auto fail = [&](const PGresult* result) {
        EventLogError error{CodeOf(result, conn_),
                            "cannot count the events: " + Trimmed(PQresultErrorMessage(result))};
        if (error.code == EventLogErrorCode::Unavailable) CloseLocked();
        return error;
    };
    // Installs are counted over the whole table, since adding up the groups would count one
    // install several times: an install with two event names appears in two groups but is one
    // install.
    Result total(PQexec(conn_, "SELECT count(DISTINCT install_id) FROM analytics_events"));
    if (PQresultStatus(total.get()) != PGRES_TUPLES_OK) return fail(total.get());
    summary = {};
    summary.installs = std::stoll(PQgetvalue(total.get(), 0, 0));
    // Events without a parameter form a group of their own, put before the same event's named
    // parameters; PostgreSQL would sort nulls last by default.
    Result grouped(PQexec(conn_,
                          "SELECT event_name, parameter_name, count(*), "
                          "count(DISTINCT install_id) FROM analytics_events "
                          "GROUP BY event_name, parameter_name "
                          "ORDER BY event_name, parameter_name NULLS FIRST"));
    if (PQresultStatus(grouped.get()) != PGRES_TUPLES_OK) return fail(grouped.get());
    const int n = PQntuples(grouped.get());
    for (int i = 0; i < n; ++i) {
        EventCount count;
        count.eventName = PQgetvalue(grouped.get(), i, 0);
        if (!PQgetisnull(grouped.get(), i, 1))
            count.parameterName = PQgetvalue(grouped.get(), i, 1);
        count.events = std::stoll(PQgetvalue(grouped.get(), i, 2));
        count.installs = std::stoll(PQgetvalue(grouped.get(), i, 3));
        summary.counts.push_back(std::move(count));
    }
    return {};
}

}  // namespace kavlo
