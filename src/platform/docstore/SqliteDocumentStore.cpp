/*
 * Keeps documents in an SQLite file, one row each, with lookup keys for queries and a search index
 * for stories. Each request checks its path or values, borrows a connection from a pool, runs on
 * it under a time limit, and gives it back. Inside a request, errors travel as exceptions and are
 * turned into faulted results at one place, after any open transaction is rolled back. Writes
 * change the document row, its keys and the story index in a single transaction, so readers never
 * see them disagree.
 */
#include "platform/docstore/SqliteDocumentStore.h"

#include <sqlite3.h>

#include <string_view>
#include <thread>

#include "platform/docstore/DocumentIndexKey.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentReader.h"
#include "platform/docstore/QueryRequest.h"
#include "platform/docstore/SqliteStorySearch.h"
#include "platform/docstore/StoredDocument.h"

namespace kavlo {

namespace {

// A failed step inside a request; Run turns it into a faulted result.
struct Failure {
    StoreError error;
};

// Throws instead of returning, so a step deep inside a request can end it. Callers need no return
// after it.
[[noreturn]] void Fail(StoreErrorCode code, std::string message) {
    throw Failure{{code, std::move(message)}};
}

// Extended result codes keep the primary code in the low byte, so the mask sorts them by family:
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY, which gives Timeout. Codes about
// reaching or writing the file give Unavailable, and the rest give Backend.
StoreErrorCode CodeOf(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_INTERRUPT:
            return StoreErrorCode::Timeout;
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_FULL:
        case SQLITE_AUTH:
            return StoreErrorCode::Unavailable;
        default:
            return StoreErrorCode::Backend;
    }
}

// Compared with the whole collection path, so only documents directly in this collection enter the
// search index.
constexpr const char* StoriesCollection = "stories";

// Schema version 1. `seq` numbers documents in order of first creation and stays when a
// document is replaced; `body` is the typed JSON of the fields.
constexpr const char* SchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS documents ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " collection TEXT NOT NULL,"
    " id TEXT NOT NULL,"
    " body TEXT NOT NULL,"
    " UNIQUE (collection, id))",
    "CREATE INDEX IF NOT EXISTS documents_in_order ON documents (collection, seq)",
    "CREATE TABLE IF NOT EXISTS document_keys ("
    " seq INTEGER NOT NULL,"
    " field TEXT NOT NULL,"
    " collection TEXT NOT NULL,"
    " key TEXT NOT NULL,"
    " PRIMARY KEY (seq, field)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS document_keys_by_value"
    " ON document_keys (collection, field, key, seq)",
};

}  // namespace

// One database handle with its prepared statements, used by one request at a time. StartRequest
// must come before each request's work, because the deadline of the previous request is still set
// on a pooled connection.
class SqliteDocumentStore::Connection {
  public:
    // One prepared statement, reset and unbound when the borrowing scope ends.
    class Statement {
      public:
        Statement(Connection& connection, sqlite3_stmt* stmt) : c_(connection), stmt_(stmt) {}
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        // Resetting ends the statement's hold on the database, and bindings are cleared separately
        // because a reset keeps them. The result of the reset is ignored: it repeats an error that
        // Step has already raised.
        ~Statement() {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, so callers may bind
        // temporaries such as the string from CollectionPath(). Indexes start at 1, matching ?1 in
        // the SQL.
        Statement& Bind(int index, std::string_view text) {
            c_.Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                       SQLITE_TRANSIENT));
            return *this;
        }
        Statement& Bind(int index, int64_t number) {
            c_.Check(sqlite3_bind_int64(stmt_, index, number));
            return *this;
        }
        // true while there is a row.
        bool Step() {
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            c_.Check(rc);
            return false;
        }
        // Steps until SQLite reports the end, dropping any rows. A statement counts as finished
        // only then.
        void Run() {
            while (Step()) {
            }
        }
        // The view points into SQLite's own memory and is valid only until the next Step or the
        // end of the Statement, so copy what must last. The text is fetched before its byte count
        // because fetching may convert the value. A NULL column gives an empty view.
        std::string_view Text(int column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
            return {text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
        }
        int64_t Integer(int column) { return sqlite3_column_int64(stmt_, column); }

      private:
        Connection& c_;
        sqlite3_stmt* stmt_;
    };

    // Returns null and fills `error` on failure; the half-built connection is then closed by its
    // destructor. The file name is put before the message for Unavailable and Backend only, so a
    // Timeout keeps its plain text.
    static std::unique_ptr<Connection> Open(const SqliteStoreOptions& options, StoreError& error) {
        // The constructor is private, which std::make_unique could not call.
        auto connection = std::unique_ptr<Connection>(new Connection());
        try {
            connection->Start(options);
            return connection;
        } catch (const Failure& failure) {
            error = failure.error;
            if (error.code == StoreErrorCode::Unavailable || error.code == StoreErrorCode::Backend)
                error.message = "Cannot open the document store " + options.file.string() + ": " +
                                error.message;
            return nullptr;
        }
    }

    // Statements are finalized before the handle is closed. `search` is destroyed only after this
    // body, and sqlite3_close_v2 allows for that: it delays the real close until the last
    // statement on the handle is gone.
    ~Connection() {
        for (auto* stmt : statements_) sqlite3_finalize(stmt);
        if (db_) sqlite3_close_v2(db_);
    }

    // Sets one deadline for the whole request, not for each statement. OnProgress compares the
    // clock with it.
    void StartRequest(std::chrono::milliseconds timeout) {
        deadline_ = std::chrono::steady_clock::now() + timeout;
    }

    // The flag is set only after BEGIN has succeeded, so a BEGIN that times out on a busy file
    // leaves nothing to roll back.
    void Begin() {
        Use(begin_).Run();
        inTransaction_ = true;
    }
    // If COMMIT throws, the flag stays set and RollbackIfOpen ends the transaction that may still
    // be open.
    void Commit() {
        Use(commit_).Run();
        inTransaction_ = false;
    }
    // Called from the catch blocks of Run, so it must not throw: it steps the statement directly
    // instead of going through Check. SQLite ends a transaction by itself after some errors, such
    // as a full disk, and a second ROLLBACK would then fail.
    void RollbackIfOpen() {
        if (!inTransaction_) return;
        inTransaction_ = false;
        if (sqlite3_get_autocommit(db_)) return;  // SQLite already rolled back
        sqlite3_reset(rollback_);
        sqlite3_step(rollback_);
        sqlite3_reset(rollback_);
    }

    Statement Use(sqlite3_stmt* stmt) { return Statement(*this, stmt); }

    // Passes the three codes that mean success and throws for all others. An interrupt gets its
    // own text, since the one from SQLite would not tell the user that time ran out.
    void Check(int rc) {
        if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
        if ((rc & 0xff) == SQLITE_INTERRUPT)
            Fail(StoreErrorCode::Timeout, "The request took longer than its time limit");
        Fail(CodeOf(rc), db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    }

    // These pointers are set by Start and borrowed from `statements_`, which is the list that gets
    // finalized. Reach them through Use, so that each is reset after use.
    sqlite3_stmt* get_ = nullptr;
    sqlite3_stmt* list_ = nullptr;
    sqlite3_stmt* query_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* lockedRow_ = nullptr;
    sqlite3_stmt* deleteRow_ = nullptr;
    sqlite3_stmt* updateBody_ = nullptr;
    sqlite3_stmt* deleteKeys_ = nullptr;
    sqlite3_stmt* insertKey_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    std::unique_ptr<SqliteStorySearch> search;

  private:
    Connection() = default;

    void Start(const SqliteStoreOptions& options) {
        // NOMUTEX turns off SQLite's locking within a connection. That holds because Acquire hands
        // each connection to a single request.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(options.file.c_str(), &db_, flags, nullptr);
        // A failed open can still leave a handle in `db_`; Check takes the message from it and the
        // destructor closes it.
        if (rc != SQLITE_OK) Check(rc);
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, static_cast<int>(options.busyTimeout.count()));
        // Calls OnProgress about every 1000 steps of SQLite's virtual machine. It is given `this`,
        // so a Connection must stay at one address, which the unique_ptr ensures.
        sqlite3_progress_handler(db_, 1000, &Connection::OnProgress, this);
        // The progress handler is active from here on, so opening needs a deadline too. It adds
        // the busy timeout because setup may first have to wait for other connections.
        StartRequest(options.busyTimeout + options.requestTimeout);

        // Switching to WAL and creating the tables take the file's write lock; connections
        // opened together may find it taken in ways the busy handler does not wait for.
        RunOnce("PRAGMA journal_mode=WAL", options.busyTimeout);
        RunOnce(options.durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL",
                options.busyTimeout);
        // Takes the write lock at once, so connections opened together create the schema one after
        // the other, and the tables and search index appear all together or not at all.
        RunOnce("BEGIN IMMEDIATE", options.busyTimeout);
        for (const char* sql : SchemaStatements) RunOnce(sql, options.busyTimeout);
        try {
            SqliteStorySearch::CreateIfAbsent(db_);
        } catch (const SqliteCallFailed& e) {
            // RunOnce opened this transaction without setting `inTransaction_`, so RollbackIfOpen
            // would skip it and it is ended by hand.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            Fail(CodeOf(e.rc), e.what());
        }
        RunOnce("COMMIT", options.busyTimeout);

        // Preparing needs the tables to exist, so it comes after the schema is committed.
        get_ = Prepare("SELECT body FROM documents WHERE collection = ?1 AND id = ?2");
        list_ = Prepare("SELECT id, body FROM documents WHERE collection = ?1 ORDER BY seq");
        query_ = Prepare(
            "SELECT d.id, d.body FROM document_keys AS k JOIN documents AS d ON d.seq = k.seq"
            " WHERE k.collection = ?1 AND k.field = ?2 AND k.key = ?3 ORDER BY k.seq");
        // RETURNING gives the row's `seq` whether the document was inserted or replaced. A
        // replaced document keeps its number and with it its place in List.
        upsert_ = Prepare(
            "INSERT INTO documents (collection, id, body) VALUES (?1, ?2, ?3)"
            " ON CONFLICT (collection, id) DO UPDATE SET body = excluded.body RETURNING seq");
        lockedRow_ = Prepare("SELECT seq, body FROM documents WHERE collection = ?1 AND id = ?2");
        updateBody_ = Prepare("UPDATE documents SET body = ?2 WHERE seq = ?1");
        deleteKeys_ = Prepare("DELETE FROM document_keys WHERE seq = ?1");
        deleteRow_ = Prepare("DELETE FROM documents WHERE seq = ?1");
        insertKey_ = Prepare(
            "INSERT INTO document_keys (seq, field, collection, key) VALUES (?1, ?2, ?3, ?4)");
        begin_ = Prepare("BEGIN IMMEDIATE");
        commit_ = Prepare("COMMIT");
        rollback_ = Prepare("ROLLBACK");
        try {
            search = std::make_unique<SqliteStorySearch>(db_);
        } catch (const SqliteCallFailed& e) {
            Fail(CodeOf(e.rc), e.what());
        }
    }

    // Records the statement for the destructor. PERSISTENT tells SQLite that it will be kept and
    // reused for long.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        Check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
        statements_.push_back(stmt);
        return stmt;
    }

    // Statements without inputs that run once per connection; a busy file is tried again
    // until `patience` has passed.
    void RunOnce(const char* sql, std::chrono::milliseconds patience) {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        for (;;) {
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
            if (rc == SQLITE_OK) {
                while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                }
                if (rc == SQLITE_DONE) rc = SQLITE_OK;
            }
            sqlite3_finalize(stmt);
            if (rc == SQLITE_OK) return;
            // Only a busy file is worth another try; other errors are raised at once. Before
            // raising, an open transaction is ended, so a failed schema step does not keep the
            // write lock.
            if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > giveUp) {
                if (!sqlite3_get_autocommit(db_))
                    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                Check(rc);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A nonzero return makes SQLite stop the running statement with SQLITE_INTERRUPT, which Check
    // reports as Timeout.
    static int OnProgress(void* self) {
        return std::chrono::steady_clock::now() > static_cast<Connection*>(self)->deadline_ ? 1 : 0;
    }

    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    std::chrono::steady_clock::time_point deadline_;
    bool inTransaction_ = false;
};

namespace {

using Connection = SqliteDocumentStore::Connection;

// Expects the id in column 0 and the body in column 1, so `list_` and `query_` must keep selecting
// them in that order.
std::vector<DocumentSnapshot> ReadRows(Connection::Statement& rows, const std::string& collection) {
    DocumentReader reader(collection);
    while (rows.Step()) reader.Add(rows.Text(0), rows.Text(1));
    return reader.Finish();
}

// Old keys are deleted first, so a field that has gone from the document can no longer be found by
// Query. Call it inside the transaction that writes the body.
void WriteKeys(Connection& c, int64_t seq, const std::string& collection,
               const StoredDocument& stored) {
    c.Use(c.deleteKeys_).Bind(1, seq).Run();
    for (const auto& [field, key] : stored.keys)
        c.Use(c.insertKey_).Bind(1, seq).Bind(2, field).Bind(3, collection).Bind(4, key).Run();
}

// Turns a value that cannot be stored into InvalidValue, so the caller sees it as bad input and
// not as a Backend fault.
StoredDocument Encode(const DocumentMap& fields) {
    try {
        return StoredDocument::From(fields);
    } catch (const ConversionError& e) {
        Fail(StoreErrorCode::InvalidValue, e.what());
    }
}

}  // namespace

SqliteDocumentStore::SqliteDocumentStore(SqliteStoreOptions options)
    : options_(std::move(options)) {}

// Defined here because destroying the pooled connections needs the complete Connection type.
SqliteDocumentStore::~SqliteDocumentStore() = default;

// Prefers the connection released last and opens a new one when none is idle. The lock is dropped
// before opening, so a slow open does not hold up other requests. There is no upper limit: the
// pool grows to the largest number of requests that ran at once.
std::unique_ptr<SqliteDocumentStore::Connection> SqliteDocumentStore::Acquire(StoreError& error) {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    return Connection::Open(options_, error);
}

void SqliteDocumentStore::Release(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
}

// Runs `work` on a borrowed connection and turns its exceptions into faults. The Statements in
// `work` are destroyed while the exception unwinds, so they are already reset when the rollback
// runs. Failure is no std::exception and needs its own catch. The connection goes back to the pool
// after success and after these faults alike.
template <typename T, typename Work>
StoreResult<T> SqliteDocumentStore::Run(Work&& work) {
    StoreError error;
    auto connection = Acquire(error);
    if (!connection) return StoreResult<T>::Fault(error.code, error.message);
    StoreResult<T> result;
    try {
        connection->StartRequest(options_.requestTimeout);
        result = StoreResult<T>::Done(work(*connection));
    } catch (const Failure& failure) {
        connection->RollbackIfOpen();
        result = StoreResult<T>::Fault(failure.error.code, failure.error.message);
    } catch (const SqliteCallFailed& e) {
        connection->RollbackIfOpen();
        result = StoreResult<T>::Fault(
            (e.rc & 0xff) == SQLITE_INTERRUPT ? StoreErrorCode::Timeout : CodeOf(e.rc), e.what());
    } catch (const std::exception& e) {
        connection->RollbackIfOpen();
        result = StoreResult<T>::Fault(StoreErrorCode::Backend, e.what());
    }
    Release(std::move(connection));
    return result;
}

StoreResult<DocumentSnapshot> SqliteDocumentStore::Get(const std::string& path) {
    std::string why;
    auto doc = DocumentPath::Document(path, &why);
    if (!doc) return StoreResult<DocumentSnapshot>::Fault(StoreErrorCode::InvalidPath, why);
    return Run<DocumentSnapshot>([&](Connection& c) {
        auto row = c.Use(c.get_);
        row.Bind(1, doc->CollectionPath()).Bind(2, doc->Id());
        // A missing document is no fault: the result is a successful snapshot with just the id and
        // path filled in.
        if (!row.Step()) {
            DocumentSnapshot missing;
            missing.id = doc->Id();
            missing.path = doc->Text();
            return missing;
        }
        return StoredDocument::Read(doc->CollectionPath(), doc->Id(), row.Text(0));
    });
}

StoreResult<std::vector<DocumentSnapshot>> SqliteDocumentStore::List(
    const std::string& collectionPath) {
    std::string why;
    auto collection = DocumentPath::Collection(collectionPath, &why);
    if (!collection)
        return StoreResult<std::vector<DocumentSnapshot>>::Fault(StoreErrorCode::InvalidPath, why);
    return Run<std::vector<DocumentSnapshot>>([&](Connection& c) {
        auto rows = c.Use(c.list_);
        rows.Bind(1, collection->Text());
        return ReadRows(rows, collection->Text());
    });
}

// Hands over the stored text without decoding it. Both views are valid only during the call to
// `each`, and the time spent in `each` counts towards the request's limit. A fault can arrive
// after some rows have already been delivered.
StoreResult<Nothing> SqliteDocumentStore::ListStored(const std::string& collectionPath,
                                                     const StoredText& each) {
    std::string why;
    auto collection = DocumentPath::Collection(collectionPath, &why);
    if (!collection) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    return Run<Nothing>([&](Connection& c) {
        auto rows = c.Use(c.list_);
        rows.Bind(1, collection->Text());
        while (rows.Step()) each(rows.Text(0), rows.Text(1));
        return Nothing{};
    });
}

StoreResult<std::vector<DocumentSnapshot>> SqliteDocumentStore::Query(
    const std::string& collectionPath, const std::string& field, const Value& equals) {
    using Result = StoreResult<std::vector<DocumentSnapshot>>;
    const QueryRequest request = QueryRequest::Check(collectionPath, field, equals);
    if (request.Refused()) return Result::Fault(request.error.code, request.error.message);
    const auto& collection = request.collection;
    const auto& key = request.key;
    return Run<std::vector<DocumentSnapshot>>([&](Connection& c) {
        // Without a key for the value, the whole collection is read and the filter below does all
        // the work. With a key, the index narrows the rows first. Both statements return rows in
        // `seq` order.
        auto rows = c.Use(key ? c.query_ : c.list_);
        rows.Bind(1, collection->Text());
        if (key) rows.Bind(2, field).Bind(3, *key);
        auto documents = ReadRows(rows, collection->Text());
        // Checks the real field value in both cases, so an equal key alone does not put a document
        // in the result.
        std::erase_if(documents, [&](const DocumentSnapshot& d) {
            return !StoredDocument::Matches(d.fields, field, equals);
        });
        return documents;
    });
}

StoreResult<Nothing> SqliteDocumentStore::Set(const std::string& path, const DocumentMap& fields) {
    std::string why;
    auto doc = DocumentPath::Document(path, &why);
    if (!doc) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    return Run<Nothing>([&](Connection& c) {
        // Encoded before Begin, so a value that cannot be stored is refused without taking the
        // write lock.
        const StoredDocument stored = Encode(fields);
        const std::string collection = doc->CollectionPath();
        c.Begin();
        int64_t seq;
        {
            auto row = c.Use(c.upsert_);
            row.Bind(1, collection).Bind(2, doc->Id()).Bind(3, stored.body);
            if (!row.Step()) Fail(StoreErrorCode::Backend, "The store returned no row number");
            seq = row.Integer(0);
            // Runs the insert to its end after the one returned row. SQLite refuses a COMMIT while
            // a writing statement is unfinished.
            row.Run();
        }
        WriteKeys(c, seq, collection, stored);
        if (collection == StoriesCollection) c.search->Write(seq, fields);
        c.Commit();
        return Nothing{};
    });
}

// Reads, merges and writes under the write lock that BEGIN IMMEDIATE takes, so no other writer can
// change the document between the read and the write. A missing document gives NotFound and is not
// created.
StoreResult<Nothing> SqliteDocumentStore::Update(const std::string& path,
                                                 const DocumentMap& fields) {
    std::string why;
    auto doc = DocumentPath::Document(path, &why);
    if (!doc) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    return Run<Nothing>([&](Connection& c) {
        const std::string collection = doc->CollectionPath();
        c.Begin();
        int64_t seq;
        DocumentMap current;
        {
            auto row = c.Use(c.lockedRow_);
            row.Bind(1, collection).Bind(2, doc->Id());
            if (!row.Step())
                Fail(StoreErrorCode::NotFound, "No document to update: " + doc->Text());
            seq = row.Integer(0);
            current = StoredDocument::Read(collection, doc->Id(), row.Text(1)).fields;
        }
        const DocumentMap merged = StoredDocument::Merge(current, fields);
        // The merged fields are known only inside the transaction, so a value refused here causes
        // a rollback and the old document stays.
        const StoredDocument stored = Encode(merged);
        c.Use(c.updateBody_).Bind(1, seq).Bind(2, stored.body).Run();
        WriteKeys(c, seq, collection, stored);
        // The index gets the merged document, because `fields` holds only the changes.
        if (collection == StoriesCollection) c.search->Write(seq, merged);
        c.Commit();
        return Nothing{};
    });
}

// The schema has no cascading deletes, so keys and search entry are removed here by `seq`.
// AUTOINCREMENT does not reuse numbers: with documents 1, 2 and 3, deleting 2 and setting it again
// gives it a larger number, and List then shows it last.
StoreResult<Nothing> SqliteDocumentStore::Delete(const std::string& path) {
    std::string why;
    auto doc = DocumentPath::Document(path, &why);
    if (!doc) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    return Run<Nothing>([&](Connection& c) {
        const std::string collection = doc->CollectionPath();
        c.Begin();
        int64_t seq;
        {
            auto row = c.Use(c.lockedRow_);
            row.Bind(1, collection).Bind(2, doc->Id());
            if (!row.Step())
                Fail(StoreErrorCode::NotFound, "No document to delete: " + doc->Text());
            seq = row.Integer(0);
        }
        c.Use(c.deleteKeys_).Bind(1, seq).Run();
        c.Use(c.deleteRow_).Bind(1, seq).Run();
        if (collection == StoriesCollection) c.search->Remove(seq);
        c.Commit();
        return Nothing{};
    });
}

StoreResult<StorySearchPage> SqliteDocumentStore::SearchStories(const std::string& query, int limit,
                                                                int offset) {
    using Result = StoreResult<StorySearchPage>;
    // The limit counts bytes, not characters, so text outside ASCII reaches it sooner. These
    // checks come before Run, so a refused search borrows no connection.
    if (query.size() > MaxSearchQueryBytes)
        return Result::Fault(
            StoreErrorCode::InvalidValue,
            "A search holds at most " + std::to_string(MaxSearchQueryBytes) + " bytes");
    if (limit < 1 || offset < 0)
        return Result::Fault(StoreErrorCode::InvalidValue,
                             "A search page needs a limit of 1 or more and an offset of 0 or more");
    return Run<StorySearchPage>(
        [&](Connection& c) { return c.search->Find(query, limit, offset); });
}

// Getting a connection is the whole check. When none is idle, this opens the file and creates it
// and its tables if absent. `why` is changed only on failure.
bool SqliteDocumentStore::CheckAvailable(std::string& why) {
    StoreError error;
    auto connection = Acquire(error);
    if (!connection) {
        why = error.message;
        return false;
    }
    Release(std::move(connection));
    return true;
}

std::string SqliteDocumentStore::Describe() const { return "sqlite:" + options_.file.string(); }

}  // namespace kavlo
