#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

// A failed SQLite call inside the story search, with its result code.
class SqliteCallFailed : public std::runtime_error {
  public:
    SqliteCallFailed(int rc, const std::string& message) : std::runtime_error(message), rc(rc) {}
    const int rc;
};

// The embedded store's story search: an FTS5 table (name, author, genre, description) whose
// rowid is the story's row number in `documents`, holding published stories only. The store
// calls Write or Remove inside the transaction of each write to "stories". Words are split and
// folded by FTS5's unicode61 tokenizer (case and most accents); the letters it keeps whole
// (ł, ø, ß, æ, ...) are folded before it, as the service's unaccent dictionary folds them.
// One per connection; not thread-safe, like the connection.
class SqliteStorySearch {
  public:
    // Creates the table when absent and fills it from the stories already stored; call inside
    // a write transaction.
    static void CreateIfAbsent(sqlite3* db);

    explicit SqliteStorySearch(sqlite3* db);
    ~SqliteStorySearch();
    SqliteStorySearch(const SqliteStorySearch&) = delete;
    SqliteStorySearch& operator=(const SqliteStorySearch&) = delete;

    // Indexes the story stored at row `seq` with these fields, or drops it when not published.
    void Write(int64_t seq, const DocumentMap& fields);
    void Remove(int64_t seq);
    StorySearchPage Find(const std::string& query, int limit, int offset);

  private:
    // The FTS5 query for `query`: its words as the index splits and folds them, each quoted and
    // a prefix, all required; "" for no word.
    std::string MatchExpression(const std::string& query);
    sqlite3_stmt* Prepare(const char* sql);
    void Check(int rc);

    sqlite3* db_;
    std::vector<sqlite3_stmt*> statements_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    fts5_tokenizer tokenizerApi_{};
    Fts5Tokenizer* tokenizer_ = nullptr;
};

}  // namespace kavlo
