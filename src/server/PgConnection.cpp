/*
 * Wraps one libpq connection so that a failed login or statement comes out as a PgError with
 * scrubbed text. The constructor logs in and sets the session's statement timeout; Exec and
 * ExecScript then send SQL and pass the raw result through Checked, which hands it on or frees it
 * and throws. Exec gives the result to a PgRows to own, while ExecScript frees it at once. The
 * password is kept after login because later error texts are scrubbed of it too.
 */
#include "server/PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>

namespace kavlo {
namespace {

void IgnoreNotice(void*, const char*) {}

}  // namespace

PgRows::PgRows(pg_result* result) : result_(result) {}
PgRows::~PgRows() {
    if (result_) PQclear(result_);
}
PgRows::PgRows(PgRows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
int PgRows::Count() const { return PQntuples(result_); }
// The view points into the result, so it is good only while the PgRows owning that result lives.
// An SQL NULL reads as empty text too; IsNull tells them apart.
std::string_view PgRows::Text(int row, int column) const {
    return {PQgetvalue(result_, row, column),
            static_cast<size_t>(PQgetlength(result_, row, column))};
}
bool PgRows::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

std::string PgConnection::Scrub(std::string text, const std::string& secret) {
    if (!secret.empty())
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        // Drops a space at the start or after another one: "\nlogin \t failed" becomes "login
        // failed".
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

PgConnection::PgConnection(const PgSettings& settings) : password_(settings.password) {
    // libpq waits without limit on a timeout of 0, so the floor turns 0 into 2 seconds.
    const std::string timeout =
        std::to_string(std::max<int64_t>(settings.connectTimeout.count(), 2));
    // TCP keepalives (first, so the connection text may set its own): a connection a NAT or a
    // firewall dropped in silence is noticed within about half a minute, not two hours.
    std::vector<const char*> keys{"keepalives",       "keepalives_idle", "keepalives_interval",
                                  "keepalives_count", "dbname",          "connect_timeout",
                                  "application_name", "client_encoding"};
    // With these values a dead peer is noticed after 10 s idle and 3 probes 5 s apart: 10 + 3 * 5
    // = 25 s.
    std::vector<const char*> values{"1",
                                    "10",
                                    "5",
                                    "3",
                                    settings.connection.c_str(),
                                    timeout.c_str(),
                                    settings.applicationName.c_str(),
                                    "UTF8"};
    if (!settings.password.empty()) {
        keys.push_back("password");
        values.push_back(settings.password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The 1 makes libpq expand dbname as a URI or key=value text. Keys listed after dbname
    // override what that text sets, the password among them.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = Scrub(conn_ ? PQerrorMessage(conn_) : "out of memory", password_);
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        throw PgError("", "Cannot connect to the database: " + why);
    }
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
    Exec("SELECT set_config('statement_timeout', $1, false)",
         {std::to_string(settings.statementTimeout.count())});
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

bool PgConnection::Alive() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

bool PgConnection::ReadyForReuse() const {
    if (!Alive() || PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
    pollfd fd{PQsocket(conn_), POLLIN, 0};
    // The zero timeout makes poll return at once. Waiting data, a hang-up and a failed poll (-1)
    // all give something other than 0 and rule the connection out.
    return poll(&fd, 1, 0) == 0;
}

PgRows PgConnection::Exec(const std::string& sql, const std::vector<std::string>& params) {
    if (echo_) {
        std::string shown = sql;
        // For "SELECT $1" with the parameter a, the echo reads: SELECT $1  -- with $1 = 'a'.
        for (size_t i = 0; i < params.size(); ++i)
            shown +=
                (i ? ", $" : "  -- with $") + std::to_string(i + 1) + " = " + Literal(params[i]);
        echo_(shown);
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p.c_str());
    return PgRows(Checked(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0)));
}

pg_result* PgConnection::Checked(pg_result* result) {
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Both fields live in the result: copied before it is cleared.
        const char* stateField = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary =
            result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const std::string state = stateField ? stateField : "";
        std::string message = primary ? primary : PQerrorMessage(conn_);
        if (result) PQclear(result);
        // On a dead connection the SQLSTATE is dropped even if the server sent one, which keeps
        // the rule that an empty state means the connection failed.
        throw PgError(Alive() ? state : "", Scrub(message, password_));
    }
    return result;
}

void PgConnection::ExecScript(const std::string& sql) {
    if (echo_) echo_(sql);
    // PQexec stops at the first failing statement and returns that result, else the last one's, so
    // one check covers the script.
    PQclear(Checked(PQexec(conn_, sql.c_str())));
}

std::string PgConnection::Identifier(const std::string& name) const {
    char* quoted = PQescapeIdentifier(conn_, name.c_str(), name.size());
    if (!quoted) throw PgError("", "Cannot quote an identifier");
    std::string out = quoted;
    PQfreemem(quoted);
    return out;
}

std::string PgConnection::Literal(const std::string& text) const {
    char* quoted = PQescapeLiteral(conn_, text.c_str(), text.size());
    if (!quoted) throw PgError("", "Cannot quote a literal");
    std::string out = quoted;
    PQfreemem(quoted);
    return out;
}

}  // namespace kavlo
