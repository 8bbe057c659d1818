/*
 * Keeps a full-text index of stories in an FTS5 table and answers word searches from it, best
 * match first. Text goes through FoldLetters and then the unicode61 tokenizer both when a story is
 * indexed and when a query becomes a match expression, so the two meet in the same form. The table
 * has to exist before an object is constructed, because the constructor prepares statements
 * against it; CreateIfAbsent makes the table, then fills it through an object of its own.
 * Successive calls reuse the prepared statements, which Step hands back reset and unbound.
 */
#include "platform/docstore/SqliteStorySearch.h"

#include <functional>
#include <string_view>
#include <utility>

#include "platform/docstore/DocumentReader.h"
#include "platform/docstore/StoredDocument.h"

namespace kavlo {
namespace {

// The tokenizer and its arguments must stay the same as the tokenize option in CreateIfAbsent;
// otherwise query words would be split or folded differently from the indexed ones and miss them.
constexpr const char* Tokenizer = "unicode61";
constexpr const char* TokenizerArguments[] = {"remove_diacritics", "2"};

// Letters unicode61 keeps as they are, because Unicode gives them no base letter.
constexpr std::pair<std::string_view, std::string_view> UnaccentedLetters[] = {
    {"Ł", "L"},  {"ł", "l"},  {"Ø", "O"},  {"ø", "o"},  {"Đ", "D"},  {"đ", "d"},
    {"Ð", "D"},  {"ð", "d"},  {"Ħ", "H"},  {"ħ", "h"},  {"ı", "i"},  {"ß", "ss"},
    {"Æ", "AE"}, {"æ", "ae"}, {"Œ", "OE"}, {"œ", "oe"}, {"Þ", "TH"}, {"þ", "th"},
    {"Ŧ", "T"},  {"ŧ", "t"},  {"Ŀ", "L"},  {"ŀ", "l"},
};

// Only bytes from 0x80 up are looked up in the table; a byte that starts no listed letter is
// copied as it is. "Łódź" becomes "Lódź", its other accents being left to the tokenizer, and
// "Straße" becomes "Strasse".
std::string FoldLetters(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            for (const auto& [from, to] : UnaccentedLetters) {
                if (text.substr(i, from.size()) == from) {
                    folded += to;
                    i += from.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) folded += text[i++];
    }
    return folded;
}

// A missing field or one that is not text gives "", so the story is still indexed by its other
// fields.
std::string TextField(const DocumentMap& fields, const char* name) {
    if (!fields.ContainsKey(name)) return "";
    const Value& value = fields.At(name);
    return value.IsText() ? FoldLetters(value.AsText()) : "";
}

// Called by xTokenize once per token, with the vector from MatchExpression as `words`. The token
// comes with a byte count, not a terminating NUL.
int KeepToken(void* words, int, const char* token, int bytes, int, int) {
    static_cast<std::vector<std::string>*>(words)->emplace_back(token, bytes);
    return SQLITE_OK;
}

}  // namespace

void SqliteStorySearch::CreateIfAbsent(sqlite3* db) {
    sqlite3_stmt* exists = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = 'story_search'", -1,
                                &exists, nullptr);
    if (rc != SQLITE_OK) throw SqliteCallFailed(rc, sqlite3_errmsg(db));
    rc = sqlite3_step(exists);
    sqlite3_finalize(exists);
    if (rc == SQLITE_ROW) return;
    if (rc != SQLITE_DONE) throw SqliteCallFailed(rc, sqlite3_errmsg(db));
    // `updated` is stored for ordering results only; being UNINDEXED, it never matches a query.
    rc = sqlite3_exec(db,
                      "CREATE VIRTUAL TABLE story_search USING fts5(name, author, genre,"
                      " description, updated UNINDEXED,"
                      " tokenize = 'unicode61 remove_diacritics 2')",
                      nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteCallFailed(rc, sqlite3_errmsg(db));

    // The stories stored before the search existed.
    SqliteStorySearch search(db);
    sqlite3_stmt* stories = search.Prepare(
        "SELECT seq, id, body FROM documents WHERE collection = 'stories' ORDER BY seq");
    while ((rc = sqlite3_step(stories)) == SQLITE_ROW) {
        const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stories, 1));
        const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(stories, 2));
        // Only a conversion error skips a story; a failed SQLite call in Write still leaves this
        // method and ends the fill.
        try {
            search.Write(sqlite3_column_int64(stories, 0),
                         StoredDocument::Read("stories", id ? id : "", body ? body : "").fields);
        } catch (const ConversionError&) {
            // A damaged story is not searched; reading it reports the damage.
        }
    }
    if (rc != SQLITE_DONE) search.Check(rc);
}

SqliteStorySearch::SqliteStorySearch(sqlite3* db) : db_(db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* ask = Prepare("SELECT fts5(?1)");
    // FTS5 hands out its API by writing it through a pointer bound under this exact type name;
    // `api` stays null if that does not happen.
    sqlite3_bind_pointer(ask, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(ask);
    sqlite3_reset(ask);
    if (!api) throw SqliteCallFailed(SQLITE_ERROR, "This SQLite has no full-text search (FTS5)");
    void* context = nullptr;
    Check(api->xFindTokenizer(api, Tokenizer, &context, &tokenizerApi_));
    Check(tokenizerApi_.xCreate(context, const_cast<const char**>(TokenizerArguments),
                                static_cast<int>(std::size(TokenizerArguments)), &tokenizer_));

    insert_ = Prepare(
        "INSERT INTO story_search (rowid, name, author, genre, description, updated)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    remove_ = Prepare("DELETE FROM story_search WHERE rowid = ?1");
    // bm25 gives better matches lower numbers, hence the ascending order. The weights follow the
    // column order, so a word in the name counts most and one in the description least. Equal
    // ranks go newest first, with a NULL `updated` last, then by id so that pages have a settled
    // order.
    find_ = Prepare(
        "SELECT d.id, d.body FROM story_search AS s JOIN documents AS d ON d.seq = s.rowid"
        " WHERE story_search MATCH ?1"
        " ORDER BY bm25(story_search, 1.0, 0.4, 0.2, 0.1), s.updated DESC, d.id"
        " LIMIT ?2 OFFSET ?3");
    count_ = Prepare("SELECT count(*) FROM story_search WHERE story_search MATCH ?1");
}

// The connection is not closed here; it must outlive this object, whose statements and tokenizer
// are released first.
SqliteStorySearch::~SqliteStorySearch() {
    if (tokenizer_) tokenizerApi_.xDelete(tokenizer_);
    for (auto* stmt : statements_) sqlite3_finalize(stmt);
}

sqlite3_stmt* SqliteStorySearch::Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
    statements_.push_back(stmt);
    return stmt;
}

void SqliteStorySearch::Check(int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    throw SqliteCallFailed(rc, sqlite3_errmsg(db_));
}

namespace {

// Runs a statement to its end and leaves it reset and unbound.
class Step {
  public:
    Step(sqlite3_stmt* stmt, std::function<void(int)> check)
        : stmt_(stmt), check_(std::move(check)) {}
    ~Step() {
        sqlite3_reset(stmt_);
        // Reset alone keeps bound values. Without this, a story lacking an update time would be
        // stored with that of the story written before it.
        sqlite3_clear_bindings(stmt_);
    }
    bool Row() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) check_(rc);
        return false;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, since callers pass temporaries that are gone
    // before the statement runs.
    void Text(int index, const std::string& text) {
        check_(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT));
    }
    void Integer(int index, int64_t number) { check_(sqlite3_bind_int64(stmt_, index, number)); }
    // The view points into SQLite's memory and holds only until the next Row or the reset.
    std::string_view Column(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return {text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
    }

  private:
    sqlite3_stmt* stmt_;
    std::function<void(int)> check_;
};

}  // namespace

// The old row goes first, so a rewritten story never has two rows and an unpublished one has none.
// Only a boolean true in "publish" counts as published.
void SqliteStorySearch::Write(int64_t seq, const DocumentMap& fields) {
    Remove(seq);
    const bool published = fields.ContainsKey("publish") && fields.At("publish").IsBoolean() &&
                           fields.At("publish").AsBoolean();
    if (!published) return;
    Step insert(insert_, [this](int rc) { Check(rc); });
    insert.Integer(1, seq);
    insert.Text(2, TextField(fields, "name"));
    insert.Text(3, TextField(fields, "author"));
    insert.Text(4, TextField(fields, "genre"));
    insert.Text(5, TextField(fields, "description"));
    // Without a timestamp the column stays NULL. With one, 10 seconds and 2500 nanoseconds are
    // stored as 10000002.
    if (fields.ContainsKey("updateTime") && fields.At("updateTime").IsTimestamp()) {
        const Timestamp& t = fields.At("updateTime").AsTimestamp();
        // Microseconds, as the service's timestamps keep them.
        insert.Integer(6, t.seconds * 1000000 + t.nanos / 1000);
    }
    while (insert.Row()) {
    }
}

void SqliteStorySearch::Remove(int64_t seq) {
    Step remove(remove_, [this](int rc) { Check(rc); });
    remove.Integer(1, seq);
    while (remove.Row()) {
    }
}

// "Łódź cat" is folded to "Lódź cat", split into lodz and cat, and becomes "lodz"* AND "cat"*,
// which also finds "cats".
std::string SqliteStorySearch::MatchExpression(const std::string& query) {
    const std::string folded = FoldLetters(query);
    std::vector<std::string> words;
    Check(tokenizerApi_.xTokenize(tokenizer_, &words, FTS5_TOKENIZE_QUERY, folded.data(),
                                  static_cast<int>(folded.size()), &KeepToken));
    std::string expression;
    for (const auto& word : words) {
        if (!expression.empty()) expression += " AND ";
        expression += '"';
        for (char c : word) expression += c == '"' ? std::string("\"\"") : std::string(1, c);
        expression += "\"*";
    }
    return expression;
}

StorySearchPage SqliteStorySearch::Find(const std::string& query, int limit, int offset) {
    StorySearchPage page;
    const std::string expression = MatchExpression(query);
    // A query of spaces or punctuation alone yields no words and gets an empty page with no
    // statement run.
    if (expression.empty()) return page;
    const auto check = [this](int rc) { Check(rc); };
    {
        // The total covers all matches, not just this page: with 57 of them, limit 20 and offset
        // 40 return the last 17. It is counted without the join to `documents`, so it agrees with
        // the rows only while deleted stories are also removed from the index.
        Step count(count_, check);
        count.Text(1, expression);
        if (count.Row()) page.total = sqlite3_column_int64(count_, 0);
    }
    Step rows(find_, check);
    rows.Text(1, expression);
    rows.Integer(2, limit);
    rows.Integer(3, offset);
    DocumentReader reader("stories");
    while (rows.Row()) reader.Add(rows.Column(0), rows.Column(1));
    page.stories = reader.Finish();
    return page;
}

}  // namespace kavlo
