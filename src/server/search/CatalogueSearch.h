#pragma once

#include <string>
#include <vector>

namespace kavlo {

class PgConnection;

// Full-text search over the published stories: every word of the query must begin a word of a
// story's name, author, genre or description, case and accents aside (PostgreSQL's text search
// with the "unaccent" dictionary in front of "simple", or "simple" alone where the extension
// cannot be had). Ranked by ts_rank with the name weighted 1.0, the author 0.4, the genre 0.2
// and the description 0.1; equal ranks newest "updateTime" first, then by id. The index is a
// table kept by a trigger on the documents, so it follows every write of the publishing tool.
// Throws PgError.
class CatalogueSearch {
  public:
    static constexpr size_t MaxQueryBytes = 200;

    struct Hit {
        std::string id;
        std::string body;  // the story document's stored fields
    };
    struct Page {
        int64_t total = 0;  // every match, not only this page's
        std::vector<Hit> hits;
    };

    static Page Find(PgConnection& db, const std::string& query, int limit, int offset);

    // The search table, its text search configuration and its trigger, made by the owner at
    // migration (inside its transaction); `role` may read the table.
    static void Migrate(PgConnection& db, const std::string& role);
};

}  // namespace kavlo
