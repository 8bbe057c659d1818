/*
 * Stores documents in PostgreSQL through libpq's non-blocking calls. Methods that take a path or a
 * query check it first, then hand a lambda to Run, which holds the store's mutex, reuses or opens
 * the one Session and turns a thrown Failure into a fault result. Inside the lambda, Session::Exec
 * sends a prepared statement by name and Collect gathers the answer under a deadline. Connect has
 * to succeed before the first Exec, since it prepares those statements. Shared locks bypass Run:
 * each lives on a Session of its own, so it neither blocks nor is blocked by the document
 * requests.
 */
#include "platform/docstore/PostgresDocumentStore.h"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <regex>
#include <thread>

#include "platform/docstore/DocumentIndexKey.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentReader.h"
#include "platform/docstore/QueryRequest.h"
#include "platform/docstore/StoredDocument.h"

namespace kavlo {

namespace {

using Clock = std::chrono::steady_clock;

// Carries an error from nested calls up to Run, HoldSharedLock or PostgresSharedLock::Lost, which
// turn it into a result or a text. It does not derive from std::exception, so a handler for that
// type does not take it.
struct Failure {
    StoreError error;
};

[[noreturn]] void Fail(StoreErrorCode code, std::string message) {
    throw Failure{{code, std::move(message)}};
}

// Sorts the server's SQLSTATE into the store's codes. 57014 does not fall under the 57P prefix, so
// 57P01 gives Unavailable while 57014 gives Timeout; 23505 matches nothing here and gives Backend.
// A null state, as on an error that libpq made itself, is read as empty text and gives Backend
// too.
StoreErrorCode CodeOfState(const char* sqlstate) {
    const std::string_view state = sqlstate ? sqlstate : "";
    if (state == "57014" || state == "55P03") return StoreErrorCode::Timeout;  // timeouts
    if (state.substr(0, 2) == "08" || state.substr(0, 2) == "28" || state.substr(0, 3) == "57P" ||
        state == "53300")
        return StoreErrorCode::Unavailable;
    return StoreErrorCode::Backend;
}

// Schema version 1; created once, under an advisory lock so that two first connections do not
// race. `seq` numbers documents in order of first creation and stays when one is replaced.
constexpr const char* SchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS kavlo_documents ("
    " seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " collection text COLLATE \"C\" NOT NULL,"
    " id text COLLATE \"C\" NOT NULL,"
    " body text NOT NULL,"
    " UNIQUE (collection, id))",
    "CREATE INDEX IF NOT EXISTS kavlo_documents_in_order ON kavlo_documents (collection, seq)",
    "CREATE TABLE IF NOT EXISTS kavlo_document_keys ("
    " seq bigint NOT NULL REFERENCES kavlo_documents (seq),"
    " field text COLLATE \"C\" NOT NULL,"
    " collection text COLLATE \"C\" NOT NULL,"
    " key text COLLATE \"C\" NOT NULL,"
    " PRIMARY KEY (seq, field))",
    "CREATE INDEX IF NOT EXISTS kavlo_document_keys_by_value"
    " ON kavlo_document_keys (collection, field, key, seq)",
};

struct Prepared {
    const char* name;
    const char* sql;
};

// Parameters are bound by position, so the pointers in each Exec call must follow the order $1, $2
// and so on. In kavlo_set, a document stored with keys a and b and set again with only a keeps its
// seq, has row a updated and loses row b through `gone`. kavlo_try_lock and kavlo_holds_lock must
// hash with the same seed, or the second would look for a different lock than the first took.
constexpr Prepared Statements[] = {
    {"kavlo_get", "SELECT body FROM kavlo_documents WHERE collection = $1 AND id = $2"},
    {"kavlo_list", "SELECT id, body FROM kavlo_documents WHERE collection = $1 ORDER BY seq"},
    {"kavlo_query",
     "SELECT d.id, d.body FROM kavlo_document_keys AS k JOIN kavlo_documents AS d"
     " ON d.seq = k.seq WHERE k.collection = $1 AND k.field = $2 AND k.key = $3 ORDER BY k.seq"},
    // One statement writes the document and brings its index keys ($4: {field: key}) in line.
    {"kavlo_set",
     "WITH doc AS ("
     "  INSERT INTO kavlo_documents (collection, id, body) VALUES ($1, $2, $3)"
     "  ON CONFLICT (collection, id) DO UPDATE SET body = EXCLUDED.body RETURNING seq),"
     " keys AS (SELECT k.key AS field, k.value AS key FROM json_each_text($4::json) AS k),"
     " gone AS ("
     "  DELETE FROM kavlo_document_keys AS old USING doc"
     "  WHERE old.seq = doc.seq AND old.field NOT IN (SELECT field FROM keys))"
     " INSERT INTO kavlo_document_keys (seq, field, collection, key)"
     " SELECT doc.seq, keys.field, $1, keys.key FROM doc, keys"
     " ON CONFLICT (seq, field) DO UPDATE SET key = EXCLUDED.key"},
    {"kavlo_locked_row",
     "SELECT body FROM kavlo_documents WHERE collection = $1 AND id = $2 FOR UPDATE"},
    // Its index keys first, then the document; no row: the document was not there.
    {"kavlo_delete",
     "WITH doc AS (SELECT seq FROM kavlo_documents WHERE collection = $1 AND id = $2),"
     " keys AS (DELETE FROM kavlo_document_keys WHERE seq IN (SELECT seq FROM doc))"
     " DELETE FROM kavlo_documents WHERE seq IN (SELECT seq FROM doc) RETURNING seq"},
    {"kavlo_ping", "SELECT 1"},
    // Why this session's writes would be refused; '' when nothing says they would.
    {"kavlo_write_problem",
     "SELECT CASE"
     " WHEN pg_is_in_recovery() THEN 'the server is a standby in recovery'"
     " WHEN current_setting('transaction_read_only') = 'on'"
     "  THEN 'the session is read-only (default_transaction_read_only)'"
     " WHEN NOT (has_table_privilege('kavlo_documents', 'INSERT')"
     "  AND has_table_privilege('kavlo_documents', 'UPDATE')"
     "  AND has_table_privilege('kavlo_document_keys', 'INSERT')"
     "  AND has_table_privilege('kavlo_document_keys', 'UPDATE')"
     "  AND has_table_privilege('kavlo_document_keys', 'DELETE'))"
     "  THEN 'the role ' || current_user || ' may not write the documents (it needs INSERT and"
     " UPDATE on kavlo_documents, INSERT, UPDATE and DELETE on kavlo_document_keys)'"
     " ELSE '' END"},
    // Advisory locks of the whole server, apart from the one the schema set-up takes.
    {"kavlo_try_lock", "SELECT pg_try_advisory_lock(hashtextextended($1, 7450391))"},
    // Whether this session still holds the advisory lock that kavlo_try_lock took.
    {"kavlo_holds_lock",
     "SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted"
     " AND pid = pg_backend_pid() AND objsubid = 1"
     " AND ((classid::bigint << 32) | objid::bigint) = hashtextextended($1, 7450391))"},
    {"kavlo_begin", "BEGIN"},
    {"kavlo_commit", "COMMIT"},
    {"kavlo_rollback", "ROLLBACK"},
};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// Turns each run of spaces, tabs and line breaks into one space and drops them at both ends. An
// empty `out` counts like a preceding space, which is what removes the leading ones.
std::string OneLine(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Builds $4 of kavlo_set, one JSON member per index key with the field as its name. Without keys
// the result is {}, from which json_each_text makes no rows, so kavlo_set then removes every key
// row the document had.
std::string KeysJson(const StoredDocument& stored) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [field, key] : stored.keys) {
        writer.Key(field.data(), static_cast<rapidjson::SizeType>(field.size()));
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// For use inside the work given to Run: as a Failure, the conversion error is answered with
// InvalidValue and the transaction that Update has open is rolled back.
StoredDocument Encode(const DocumentMap& fields) {
    try {
        return StoredDocument::From(fields);
    } catch (const ConversionError& e) {
        Fail(StoreErrorCode::InvalidValue, e.what());
    }
}

}  // namespace

// One open connection with its prepared statements. Every wait is bounded by a deadline; when
// it passes, the connection is dropped (the server's statement_timeout ends the statement).
class PostgresDocumentStore::Session {
  public:
    explicit Session(const PostgresDocumentStore& store) : store_(store) {}
    ~Session() {
        if (conn_) PQfinish(conn_);
    }

    // Opens the connection, sets its limits, creates the schema if needed and prepares the
    // statements. The order matters: the server analyses a statement when it is prepared and
    // refuses one whose tables are missing. A failure throws and leaves a session that lacks some
    // of this, which is why the callers discard it.
    void Connect(const PostgresStoreOptions& options) {
        const std::string timeout =
            std::to_string(std::max<int64_t>(options.connectTimeout.count(), 2));
        // Later entries override earlier ones. `dbname` may hold a whole connection string, so it
        // comes first, and what follows wins over that string: a password given apart replaces the
        // one inside it.
        std::vector<const char*> keys{"dbname", "connect_timeout", "application_name",
                                      "client_encoding"};
        std::vector<const char*> values{options.connection.c_str(), timeout.c_str(), "kavlo",
                                        "UTF8"};
        if (!options.password.empty()) {
            keys.push_back("password");
            values.push_back(options.password.c_str());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
        if (!conn_) Fail(StoreErrorCode::Unavailable, "Out of memory while connecting");
        if (PQstatus(conn_) != CONNECTION_OK) Lost();
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        // From here on a send can leave data in libpq's buffer, which Collect flushes. In blocking
        // mode a large document could hold the sending call beyond the deadline.
        if (PQsetnonblocking(conn_, 1) != 0) Lost();

        // The server ends a statement at the limit with its own message; the client waits a
        // little longer before it gives up on a server that does not answer at all.
        timeout_ = options.requestTimeout + std::chrono::seconds(1);
        const auto deadline = Clock::now() + timeout_;
        // Both settings read a number without a unit as milliseconds: with 15000 the server ends a
        // statement after 15 seconds, while the client waits 16.
        const std::string limit = std::to_string(options.requestTimeout.count());
        ExecText(
            "SELECT set_config('statement_timeout', $1, false),"
            " set_config('idle_in_transaction_session_timeout', $1, false)",
            {&limit});
        auto present = ExecText("SELECT to_regclass('kavlo_document_keys') IS NOT NULL", {});
        if (std::string_view(PQgetvalue(present.get(), 0, 0)) != "t") {
            // Two sessions can both have found the table missing. The later one waits at the lock,
            // after which its IF NOT EXISTS statements have nothing left to do. The lock belongs
            // to the transaction, so COMMIT or a closed connection frees it.
            ExecText("BEGIN", {});
            const std::string lock = std::to_string(SchemaLock);
            ExecText("SELECT pg_advisory_xact_lock($1::bigint)", {&lock});
            for (const char* sql : SchemaStatements) ExecText(sql, {});
            ExecText("COMMIT", {});
        }
        for (const auto& statement : Statements) {
            if (!PQsendPrepare(conn_, statement.name, statement.sql, 0, nullptr)) Lost();
            Collect(deadline);
        }
    }

    // Tells what libpq has noticed so far without asking the server. A connection that the server
    // closed while it was idle still counts as alive until the next request fails on it; the
    // second pass in Run covers that case.
    bool Alive() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

    // Runs one prepared statement and waits for its result. The strings behind `params` must live
    // until the call returns. Each call starts a deadline of its own, so the four statements of a
    // successful Update get one each.
    PgResult Exec(const char* name, std::initializer_list<const std::string*> params) {
        const auto deadline = Clock::now() + timeout_;
        std::vector<const char*> values;
        for (const auto* p : params) values.push_back(p->c_str());
        if (!PQsendQueryPrepared(conn_, name, static_cast<int>(values.size()), values.data(),
                                 nullptr, nullptr, 0))
            Lost();
        return Collect(deadline);
    }

    // Brings the shared connection back to idle after a failed request. A transaction left open
    // would take in the next caller's statements and keep its row locks.
    void RollbackIfOpen() {
        if (!Alive() || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
        try {
            Exec("kavlo_rollback", {});
        } catch (const Failure&) {
            // The connection is dropped or the server rolls back when it ends.
        }
    }

  private:
    // A statement without a name, for the set-up (its inputs are still parameters).
    PgResult ExecText(const char* sql, std::initializer_list<const std::string*> params) {
        const auto deadline = Clock::now() + timeout_;
        std::vector<const char*> values;
        for (const auto* p : params) values.push_back(p->c_str());
        if (!PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0))
            Lost();
        return Collect(deadline);
    }

    [[noreturn]] void Lost() {
        const std::string message = store_.Scrub(conn_ ? PQerrorMessage(conn_) : "no connection");
        Fail(StoreErrorCode::Unavailable,
             message.empty() ? "The connection to the document store was lost" : message);
    }

    // The connection cannot serve another request, because the late answer could arrive and be
    // taken for the next one's. With conn_ null, Alive is false and Run discards the session;
    // since the code is Timeout, Run does not repeat the request.
    [[noreturn]] void TimedOut() {
        PQfinish(conn_);
        conn_ = nullptr;
        Fail(StoreErrorCode::Timeout,
             "The document store did not answer in time; the connection was closed");
    }

    // Returns once the socket is ready, or throws. It polls in slices of at most a second: with
    // 2500 ms left, up to 1000, 1000 and then 500. A hang-up also makes poll return above 0, and
    // the libpq call that follows in Collect reports it.
    void Wait(short events, Clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Less than a whole millisecond left is cut to 0 and counts as passed. The check also
            // keeps negative values from poll, which would wait without end on them.
            if (left.count() <= 0) TimedOut();
            pollfd fd{PQsocket(conn_), events, 0};
            const int ready = poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
            if (ready > 0) return;
            if (ready < 0 && errno != EINTR) Lost();
        }
    }

    // Sends what is buffered and reads every result of the request; the last one counts, the
    // first error wins.
    PgResult Collect(Clock::time_point deadline) {
        for (;;) {
            // PQflush gives 0 when everything is sent and 1 when the socket took only a part.
            // Input is read between the attempts because a server that is blocked writing to this
            // client may stop reading, and both sides would then wait for each other.
            const int flushed = PQflush(conn_);
            if (flushed == 0) break;
            if (flushed < 0) Lost();
            Wait(POLLIN | POLLOUT, deadline);
            if (!PQconsumeInput(conn_)) Lost();
        }
        PgResult last, error;
        // libpq accepts the next request only after PQgetResult has returned null, so an error
        // does not end the loop early. PQgetResult is called only when PQisBusy says no, as it
        // would otherwise block without regard to the deadline.
        for (;;) {
            while (PQisBusy(conn_)) {
                Wait(POLLIN, deadline);
                if (!PQconsumeInput(conn_)) Lost();
            }
            PgResult result(PQgetResult(conn_));
            if (!result) break;
            const auto status = PQresultStatus(result.get());
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                if (!error) error = std::move(result);
            } else {
                last = std::move(result);
            }
        }
        if (error) {
            const char* primary = PQresultErrorField(error.get(), PG_DIAG_MESSAGE_PRIMARY);
            std::string message = primary ? primary : PQresultErrorMessage(error.get());
            if (message.empty()) message = PQerrorMessage(conn_);
            // The connection is asked before the SQLSTATE: once it is broken, the failure is
            // Unavailable whatever state the result carries.
            Fail(Alive() ? CodeOfState(PQresultErrorField(error.get(), PG_DIAG_SQLSTATE))
                         : StoreErrorCode::Unavailable,
                 store_.Scrub(message));
        }
        if (!last) Lost();
        return last;
    }

    const PostgresDocumentStore& store_;
    PGconn* conn_ = nullptr;
    std::chrono::milliseconds timeout_{16000};
};

namespace {

using Session = PostgresDocumentStore::Session;

// Expects the identifier in column 0 and the body in column 1, as kavlo_list and kavlo_query
// select them. The views point into `rows`, which the caller has to hold until this returns.
std::vector<DocumentSnapshot> ReadRows(const PGresult* rows, const std::string& collection) {
    DocumentReader reader(collection);
    const int count = PQntuples(rows);
    for (int i = 0; i < count; ++i)
        reader.Add(std::string_view(PQgetvalue(rows, i, 0), PQgetlength(rows, i, 0)),
                   std::string_view(PQgetvalue(rows, i, 1), PQgetlength(rows, i, 1)));
    return reader.Finish();
}

}  // namespace

PostgresDocumentStore::PostgresDocumentStore(PostgresStoreOptions options)
    : options_(std::move(options)) {
    // Empty passwords are kept out, here and below, because Scrub would find an empty text at
    // every position and never finish.
    if (!options_.password.empty()) secrets_.push_back(options_.password);
    std::string user, host, port, dbname;
    char* error = nullptr;
    if (PQconninfoOption* parsed = PQconninfoParse(options_.connection.c_str(), &error)) {
        for (auto* o = parsed; o->keyword; ++o) {
            if (!o->val) continue;
            const std::string_view key = o->keyword;
            if (key == "password" && *o->val) secrets_.emplace_back(o->val);
            if (key == "user") user = o->val;
            if (key == "host" || (key == "hostaddr" && host.empty())) host = o->val;
            if (key == "port") port = o->val;
            if (key == "dbname") dbname = o->val;
        }
        PQconninfoFree(parsed);
        description_ = "postgresql://" + (user.empty() ? "" : user + "@") + host +
                       (port.empty() ? "" : ":" + port) + "/" + dbname;
    } else {
        description_ = "postgresql (connection string not readable)";
    }
    if (error) PQfreemem(error);
}

std::vector<std::string> PostgresDocumentStore::SchemaSql() {
    return {std::begin(SchemaStatements), std::end(SchemaStatements)};
}

// Defined here, where Session is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
PostgresDocumentStore::~PostgresDocumentStore() = default;

std::string PostgresDocumentStore::Scrub(const std::string& text) const {
    std::string out = text;
    for (const auto& secret : secrets_) {
        // The search resumes behind the three asterisks just written; a password made of asterisks
        // would otherwise match its own replacement forever.
        for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    }
    static const std::regex keyword(R"(password\s*=\s*('([^'\\]|\\.)*'?|[^\s&]+))",
                                    std::regex::icase);
    static const std::regex userinfo(R"((postgres(ql)?://[^:/@\s]*):[^@\s]*@)", std::regex::icase);
    out = std::regex_replace(out, keyword, "password=***");
    out = std::regex_replace(out, userinfo, "$1:***@");
    return OneLine(out);
}

// Runs `work` on a connected session and turns what it throws into a fault. The mutex is held
// throughout, so requests go one at a time and no other caller's statement lands inside Update's
// transaction. `work` must not call a method that itself goes through Run, as the mutex is not
// recursive, and it must build its answer anew on each call, since it can be called twice.
template <typename T, typename Work>
StoreResult<T> PostgresDocumentStore::Run(Work&& work) {
    std::lock_guard lock(mutex_);
    // Two passes at most. The second comes only when a session kept from an earlier call broke
    // with Unavailable; it finds session_ empty and connects, and `fresh` and `attempt` both rule
    // out a third.
    for (int attempt = 0;; ++attempt) {
        bool fresh = false;
        if (!session_ || !session_->Alive()) {
            session_ = std::make_unique<Session>(*this);
            fresh = true;
            try {
                session_->Connect(options_);
            } catch (const Failure& failure) {
                // A session whose set-up failed may lack statements and still count as alive, so
                // it must not stay for the next call.
                session_.reset();
                return StoreResult<T>::Fault(failure.error.code, failure.error.message);
            }
        }
        try {
            return StoreResult<T>::Done(work(*session_));
        } catch (const Failure& failure) {
            if (session_->Alive()) {
                session_->RollbackIfOpen();
            } else {
                session_.reset();
                // The connection died while it was idle (server restart, ended backend): the
                // request never ran, so it runs once more on a new connection.
                if (!fresh && attempt == 0 && failure.error.code == StoreErrorCode::Unavailable)
                    continue;
            }
            return StoreResult<T>::Fault(failure.error.code, failure.error.message);
        } catch (const std::exception& e) {
            // An exception other than Failure does not mean a broken connection, so the session is
            // kept. Its text has not been through Scrub yet, unlike those that Session throws.
            session_->RollbackIfOpen();
            return StoreResult<T>::Fault(StoreErrorCode::Backend, Scrub(e.what()));
        }
    }
}

StoreResult<DocumentSnapshot> PostgresDocumentStore::Get(const std::string& path) {
    std::string why;
    auto doc = DocumentPath::Document(path, &why);
    if (!doc) return StoreResult<DocumentSnapshot>::Fault(StoreErrorCode::InvalidPath, why);
    const std::string collection = doc->CollectionPath();
    return Run<DocumentSnapshot>([&](Session& s) {
        auto rows = s.Exec("kavlo_get", {&collection, &doc->Id()});
        // A missing document is a normal answer here, a snapshot with only its id and path filled
        // in, whereas Update and Delete report NotFound.
        if (PQntuples(rows.get()) == 0) {
            DocumentSnapshot missing;
            missing.id = doc->Id();
            missing.path = doc->Text();
            return missing;
        }
        return StoredDocument::Read(
            collection, doc->Id(),
            std::string_view(PQgetvalue(rows.get(), 0, 0), PQgetlength(rows.get(), 0, 0)));
    });
}

StoreResult<std::vector<DocumentSnapshot>> PostgresDocumentStore::List(
    const std::string& collectionPath) {
    std::string why;
    auto collection = DocumentPath::Collection(collectionPath, &why);
    if (!collection)
        return StoreResult<std::vector<DocumentSnapshot>>::Fault(StoreErrorCode::InvalidPath, why);
    return Run<std::vector<DocumentSnapshot>>([&](Session& s) {
        auto rows = s.Exec("kavlo_list", {&collection->Text()});
        return ReadRows(rows.get(), collection->Text());
    });
}

StoreResult<std::vector<DocumentSnapshot>> PostgresDocumentStore::Query(
    const std::string& collectionPath, const std::string& field, const Value& equals) {
    using Result = StoreResult<std::vector<DocumentSnapshot>>;
    const QueryRequest request = QueryRequest::Check(collectionPath, field, equals);
    if (request.Refused()) return Result::Fault(request.error.code, request.error.message);
    const auto& collection = request.collection;
    const auto& key = request.key;
    return Run<std::vector<DocumentSnapshot>>([&](Session& s) {
        // With an index key the server narrows the rows; without one, for a field that is not
        // indexed, the whole collection is read. Both ways end in Matches, which compares the
        // decoded fields, so the key may bring in too many rows but must not miss one.
        auto rows = key ? s.Exec("kavlo_query", {&collection->Text(), &field, &*key})
                        : s.Exec("kavlo_list", {&collection->Text()});
        auto documents = ReadRows(rows.get(), collection->Text());
        std::erase_if(documents, [&](const DocumentSnapshot& d) {
            return !StoredDocument::Matches(d.fields, field, equals);
        });
        return documents;
    });
}

// The fields are converted before Run, so a value that cannot be stored is refused without
// touching the connection. No transaction is opened because kavlo_set is a single statement: body
// and keys change together or not at all.
StoreResult<Nothing> PostgresDocumentStore::Set(const std::string& path,
                                                const DocumentMap& fields) {
    std::string why;
    auto doc = DocumentPath::Document(path, &why);
    if (!doc) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    StoredDocument stored;
    try {
        stored = StoredDocument::From(fields);
    } catch (const ConversionError& e) {
        return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidValue, e.what());
    }
    const std::string collection = doc->CollectionPath();
    const std::string keys = KeysJson(stored);
    return Run<Nothing>([&](Session& s) {
        s.Exec("kavlo_set", {&collection, &doc->Id(), &stored.body, &keys});
        return Nothing{};
    });
}

// Reads, merges and writes in one transaction. The row lock makes another writer of the same
// document wait for the commit, so its change is not lost under a merge made from the older body.
// A throw before the commit leaves the rollback to Run, and the stored document stays as it was.
StoreResult<Nothing> PostgresDocumentStore::Update(const std::string& path,
                                                   const DocumentMap& fields) {
    std::string why;
    auto doc = DocumentPath::Document(path, &why);
    if (!doc) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    const std::string collection = doc->CollectionPath();
    return Run<Nothing>([&](Session& s) {
        s.Exec("kavlo_begin", {});
        auto row = s.Exec("kavlo_locked_row", {&collection, &doc->Id()});
        if (PQntuples(row.get()) == 0)
            Fail(StoreErrorCode::NotFound, "No document to update: " + doc->Text());
        const DocumentMap current =
            StoredDocument::Read(
                collection, doc->Id(),
                std::string_view(PQgetvalue(row.get(), 0, 0), PQgetlength(row.get(), 0, 0)))
                .fields;
        // Encodes the whole merged document rather than `fields` alone, because kavlo_set replaces
        // the body and removes the keys it is not given.
        const StoredDocument stored = Encode(StoredDocument::Merge(current, fields));
        const std::string keys = KeysJson(stored);
        s.Exec("kavlo_set", {&collection, &doc->Id(), &stored.body, &keys});
        s.Exec("kavlo_commit", {});
        return Nothing{};
    });
}

StoreResult<Nothing> PostgresDocumentStore::Delete(const std::string& path) {
    std::string why;
    auto doc = DocumentPath::Document(path, &why);
    if (!doc) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    const std::string collection = doc->CollectionPath();
    return Run<Nothing>([&](Session& s) {
        auto row = s.Exec("kavlo_delete", {&collection, &doc->Id()});
        if (PQntuples(row.get()) == 0)
            Fail(StoreErrorCode::NotFound, "No document to delete: " + doc->Text());
        return Nothing{};
    });
}

// Hands on identifiers and bodies without decoding them, in order of first creation. `each` runs
// while the store's mutex is held, so it must not call a method that goes through Run. Its views
// point into the result and end with it, so what is needed later has to be copied.
StoreResult<Nothing> PostgresDocumentStore::ListStored(const std::string& collectionPath,
                                                       const StoredText& each) {
    std::string why;
    auto collection = DocumentPath::Collection(collectionPath, &why);
    if (!collection) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    return Run<Nothing>([&](Session& s) {
        auto rows = s.Exec("kavlo_list", {&collection->Text()});
        for (int i = 0; i < PQntuples(rows.get()); ++i)
            each(std::string_view(PQgetvalue(rows.get(), i, 0), PQgetlength(rows.get(), i, 0)),
                 std::string_view(PQgetvalue(rows.get(), i, 1), PQgetlength(rows.get(), i, 1)));
        return Nothing{};
    });
}

// An unreachable store counts as a problem too, so empty text means that the check ran and found
// nothing. The CASE yields exactly one row, which is why row 0 is read without looking at the
// count.
std::string PostgresDocumentStore::WriteProblem() {
    auto result = Run<std::string>([&](Session& s) {
        auto rows = s.Exec("kavlo_write_problem", {});
        return std::string(PQgetvalue(rows.get(), 0, 0));
    });
    if (!result.Ok())
        return "The document store " + description_ + " cannot be reached: " + result.error.message;
    if (result.value.empty()) return "";
    return "The document store " + description_ + " takes no writes: " + result.value;
}

namespace {

// An advisory lock of the server, held by a connection of its own: released when the
// connection closes, also when the process dies.
class PostgresSharedLock final : public DocumentStore::SharedLock {
  public:
    PostgresSharedLock(std::string name, std::unique_ptr<Session> session)
        : name_(std::move(name)), session_(std::move(session)) {}

    // Asks over the connection that took the lock, since the statement looks only at its own
    // backend. It does not reconnect, because a new connection would not own the lock. There is no
    // mutex here, so calls must not overlap, and the store must still exist, as the session scrubs
    // error texts through it.
    std::string Lost() override {
        const std::string lost =
            "The lock \"" + name_ + "\" of the document store is no longer held";
        try {
            auto rows = session_->Exec("kavlo_holds_lock", {&name_});
            if (std::string_view(PQgetvalue(rows.get(), 0, 0)) == "t") return "";
            return lost + ": the server no longer lists it for its connection";
        } catch (const Failure& failure) {
            return lost + ": its connection to the server ended (" + failure.error.message + ")";
        }
    }

  private:
    std::string name_;
    std::unique_ptr<Session> session_;
};

}  // namespace

// Blocks until the lock is taken or a request fails; the total wait has no limit. The store's
// mutex is not taken, so other requests go on meanwhile.
StoreResult<Nothing> PostgresDocumentStore::HoldSharedLock(const std::string& name,
                                                           const std::function<void()>& waiting,
                                                           std::unique_ptr<SharedLock>& held) {
    // Lets go of a lock that the caller still holds through this pointer. Under the same name it
    // would sit on another connection and refuse this one on every try.
    held.reset();
    auto session = std::make_unique<Session>(*this);
    try {
        session->Connect(options_);
        // Asked again and again rather than waited for in one statement, so that every
        // request stays within the request limit.
        for (bool told = false;; told = true) {
            auto rows = session->Exec("kavlo_try_lock", {&name});
            if (std::string_view(PQgetvalue(rows.get(), 0, 0)) == "t") break;
            // Called once, after the first refusal, and not at all when the lock is free at once
            // or the function is empty.
            if (!told && waiting) waiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    } catch (const Failure& failure) {
        return StoreResult<Nothing>::Fault(failure.error.code, failure.error.message);
    }
    held = std::make_unique<PostgresSharedLock>(name, std::move(session));
    return StoreResult<Nothing>::Done({});
}

bool PostgresDocumentStore::CheckAvailable(std::string& why) {
    auto result = Run<Nothing>([&](Session& s) {
        s.Exec("kavlo_ping", {});
        return Nothing{};
    });
    if (!result.Ok()) why = result.error.message;
    return result.Ok();
}

std::string PostgresDocumentStore::Describe() const { return description_; }

}  // namespace kavlo
