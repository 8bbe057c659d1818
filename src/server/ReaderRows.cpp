/*
 * Reads and replaces readers' documents in PostgreSQL, with a version that every write raises by
 * one. A caller first unlocks a reader on its connection and then uses that same connection for
 * the rows. Writes either replace whatever is there or depend on a version, while raising a page
 * reads, changes and writes inside one transaction.
 */
#include "server/ReaderRows.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "platform/docstore/Value.h"
#include "platform/filestore/ContentHash.h"
#include "platform/log/Log.h"
#include "server/PgConnection.h"
#include "server/PgTransaction.h"
#include "server/ReaderPageProgress.h"

namespace kavlo {

namespace {

// Text without leading digits, or a number too large for int64_t, leaves the result at 0; nothing
// is thrown.
int64_t Number(std::string_view text) {
    int64_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

}  // namespace

// The length must stay equal to the one ReaderRoutes::Create asks for, or new readers would be
// refused.
bool ReaderRows::IsReaderId(const std::string& id) {
    return id.size() == 24 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool ReaderRows::SecretMatches(PgConnection& db, const std::string& id, const std::string& secret) {
    // Asked even for a malformed id, so that no earlier reader stays reachable on `db`.
    const auto reader = Unlock(db, "device", IsReaderId(id) ? id : "", secret);
    return reader && *reader == id;
}

std::optional<std::string> ReaderRows::Unlock(PgConnection& db, const std::string& kind,
                                              const std::string& login, const std::string& secret) {
    auto rows = db.Exec("SELECT kavlo_reader_unlock($1, $2, $3)", {kind, login, secret});
    // A null result means that the database matched no reader.
    if (rows.Count() != 1 || rows.IsNull(0, 0)) return std::nullopt;
    return std::string(rows.Text(0, 0));
}

// A reader who exists but has written nothing has a null document, which the query leaves out, so
// that case gives none too.
std::optional<ReaderRows::Document> ReaderRows::Read(PgConnection& db, const std::string& id,
                                                     bool forUpdate) {
    std::string sql =
        "SELECT document, COALESCE(extract(epoch FROM updated)::bigint, 0), version"
        " FROM kavlo_readers"
        " WHERE id = $1 AND document IS NOT NULL";
    // The lock lasts only as long as the transaction, so the caller must have opened one.
    if (forUpdate) sql += " FOR UPDATE";
    auto rows = db.Exec(sql, {id});
    if (rows.Count() == 0) return std::nullopt;
    Document document{std::string(rows.Text(0, 0)), 0, 0};
    document.updatedSeconds = Number(rows.Text(0, 1));
    document.version = Number(rows.Text(0, 2));
    return document;
}

// The database adds to the version itself, so two writes at once still get two different numbers.
// The result is 0 when no row was updated.
int64_t ReaderRows::Write(PgConnection& db, const std::string& id, const std::string& text) {
    auto rows = db.Exec(
        "UPDATE kavlo_readers SET document = $2, updated = now(), version = version + 1"
        " WHERE id = $1 RETURNING version",
        {id, text});
    return rows.Count() == 0 ? 0 : Number(rows.Text(0, 0));
}

// When two writers both name version 7, one makes it 8 and the other matches no row and gets none.
// A row that is missing gives none as well.
std::optional<int64_t> ReaderRows::WriteIfVersion(PgConnection& db, const std::string& id,
                                                  const std::string& text, int64_t expected) {
    auto rows = db.Exec(
        "UPDATE kavlo_readers SET document = $2, updated = now(), version = version + 1"
        " WHERE id = $1 AND version = $3::bigint RETURNING version",
        {id, text, std::to_string(expected)});
    if (rows.Count() == 0) return std::nullopt;
    return Number(rows.Text(0, 0));
}

int64_t ReaderRows::VersionOf(PgConnection& db, const std::string& id) {
    auto rows = db.Exec("SELECT version FROM kavlo_readers WHERE id = $1", {id});
    return rows.Count() == 0 ? 0 : Number(rows.Text(0, 0));
}

bool ReaderRows::RaisePage(PgConnection& db, const std::string& id, const std::string& storyId,
                           const std::string& episodeId, int page, int totalPages) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
    // Only the part below a second: 12.5 s becomes 12 and 500000000.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds);
    PgTransaction tx(db);
    auto document = Read(db, id, true);
    std::optional<std::string> raised;
    try {
        // A reader without a document passes "", from which Raise starts a new one.
        raised = ReaderPageProgress::Raise(document ? document->text : "", storyId, episodeId,
                                           {page, totalPages}, seconds.count(),
                                           static_cast<int32_t>(nanos.count()));
    } catch (const ConversionError& e) {
        Log::Error("Reader {0}'s document cannot take a page from another app: {1}", id, e.what());
    }
    // Reached with none both when the page is no further and after a conversion error; the
    // transaction ends without a commit and the document stays as it was.
    if (!raised) return false;
    Write(db, id, *raised);
    tx.Commit();
    return true;
}

}  // namespace kavlo
