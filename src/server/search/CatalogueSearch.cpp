/*
 * Keeps a table of word vectors beside the stories and answers queries from it. Migrate sets up
 * the text search configuration, the table and a trigger on kavlo_documents, then fills the table;
 * from then on the trigger updates it in the same transaction as the write. Find folds the query
 * with the configuration the index uses, so both sides compare alike, and joins the matches to the
 * documents for their bodies. Migrate must have run before Find.
 */
#include "server/search/CatalogueSearch.h"

#include <charconv>

#include "platform/log/Log.h"
#include "server/PgConnection.h"

namespace kavlo {
namespace {

// A story whose body is not a JSON object is still indexed, as unpublished and without words, so
// the failed cast does not undo the write. Only the JSON value true publishes; the string "true"
// does not. An unreadable updateTime becomes NULL, which sorts last among equal ranks.
constexpr const char* IndexFunction = R"sql(
CREATE OR REPLACE FUNCTION kavlo_story_indexed() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    b jsonb;
    t timestamptz;
BEGIN
    IF TG_OP = 'DELETE' OR NEW.collection <> 'stories' THEN
        IF TG_OP <> 'INSERT' AND OLD.collection = 'stories' THEN
            DELETE FROM kavlo_story_search WHERE id = OLD.id;
        END IF;
        IF TG_OP = 'DELETE' THEN RETURN NULL; END IF;
        IF NEW.collection <> 'stories' THEN RETURN NULL; END IF;
    END IF;
    BEGIN
        b := NEW.body::jsonb;
    EXCEPTION WHEN others THEN
        b := '{}'::jsonb;
    END;
    IF jsonb_typeof(b) <> 'object' THEN b := '{}'::jsonb; END IF;
    BEGIN
        t := (b->'updateTime'->>'$timestamp')::timestamptz;
    EXCEPTION WHEN others THEN
        t := NULL;
    END;
    INSERT INTO kavlo_story_search AS s (id, published, genre, updated, words)
    VALUES (NEW.id, COALESCE(b->'publish' = 'true'::jsonb, false),
            COALESCE(b->>'genre', ''), t,
            setweight(to_tsvector('kavlo_search', COALESCE(b->>'name', '')), 'A') ||
            setweight(to_tsvector('kavlo_search', COALESCE(b->>'author', '')), 'B') ||
            setweight(to_tsvector('kavlo_search', COALESCE(b->>'genre', '')), 'C') ||
            setweight(to_tsvector('kavlo_search', COALESCE(b->>'description', '')), 'D'))
    ON CONFLICT (id) DO UPDATE SET published = EXCLUDED.published, genre = EXCLUDED.genre,
        updated = EXCLUDED.updated, words = EXCLUDED.words;
    RETURN NULL;
END $$)sql";

// The words of the query as the index splits and folds them, each a prefix, all required; ""
// when the query holds no word.
constexpr const char* QuerySql =
    "SELECT COALESCE(string_agg(quote_literal(w) || ':*', ' & '), '')"
    " FROM unnest(tsvector_to_array(to_tsvector('kavlo_search', $1))) AS w";

// count(*) OVER () is taken before LIMIT, so with 57 matches and a limit of 20 each row carries
// 57. The order is repeated outside because a join need not keep it; the id settles ties the same
// way for every page.
constexpr const char* FindSql =
    "WITH q AS (SELECT to_tsquery('kavlo_search', $1) AS query),"
    " hits AS (SELECT s.id, ts_rank(s.words, q.query) AS rank, s.updated, count(*) OVER () AS"
    " total FROM kavlo_story_search AS s, q WHERE s.published AND s.words @@ q.query"
    " ORDER BY rank DESC, s.updated DESC NULLS LAST, s.id LIMIT $2::int OFFSET $3::int)"
    " SELECT h.id, d.body, h.total FROM hits AS h JOIN kavlo_documents AS d"
    " ON d.collection = 'stories' AND d.id = h.id"
    " ORDER BY h.rank DESC, h.updated DESC NULLS LAST, h.id";

}  // namespace

CatalogueSearch::Page CatalogueSearch::Find(PgConnection& db, const std::string& query, int limit,
                                            int offset) {
    Page page;
    // "Red fox red" becomes 'fox':* & 'red':*, the repeat gone. A query of punctuation alone
    // yields no words and ends below with a total of 0.
    const std::string terms(db.Exec(QuerySql, {query}).Text(0, 0));
    if (terms.empty()) return page;
    auto rows = db.Exec(FindSql, {terms, std::to_string(limit), std::to_string(offset)});
    for (int i = 0; i < rows.Count(); ++i)
        page.hits.push_back({std::string(rows.Text(i, 0)), std::string(rows.Text(i, 1))});
    if (rows.Count() > 0) {
        const auto total = rows.Text(0, 2);
        std::from_chars(total.data(), total.data() + total.size(), page.total);
    } else if (offset > 0) {
        // Past the last match: the count comes from the matches themselves.
        auto counted = db.Exec(
            "SELECT count(*) FROM kavlo_story_search WHERE published AND"
            " words @@ to_tsquery('kavlo_search', $1)",
            {terms});
        const auto total = counted.Text(0, 0);
        std::from_chars(total.data(), total.data() + total.size(), page.total);
    }
    return page;
}

void CatalogueSearch::Migrate(PgConnection& db, const std::string& role) {
    // The accents: the extension where this database may have it (it is trusted: a database
    // owner may create it), else words keep their accents.
    bool unaccent = false;
    // A failed statement aborts the whole PostgreSQL transaction; rolling back to this savepoint
    // lets the migration go on. SAVEPOINT itself needs an open transaction.
    db.Exec("SAVEPOINT kavlo_unaccent");
    try {
        db.Exec("CREATE EXTENSION IF NOT EXISTS unaccent");
        db.Exec("RELEASE SAVEPOINT kavlo_unaccent");
        unaccent = true;
    } catch (const PgError& e) {
        db.Exec("ROLLBACK TO SAVEPOINT kavlo_unaccent");
        Log::Error("Search will tell accented letters apart: no unaccent extension ({0})",
                   e.what());
    }
    if (db.Exec("SELECT 1 FROM pg_ts_config WHERE cfgname = 'kavlo_search'").Count() == 0)
        db.Exec("CREATE TEXT SEARCH CONFIGURATION kavlo_search (COPY = simple)");
    // Set on every run, so the mapping follows whether unaccent can be had now. unaccent must come
    // first: it hands its result on ("Élan" as "Elan") for simple to lowercase, while simple
    // accepts each word and would end the chain.
    db.Exec(std::string("ALTER TEXT SEARCH CONFIGURATION kavlo_search ALTER MAPPING FOR") +
            " asciiword, asciihword, hword_asciipart, word, hword, hword_part, numword," +
            " numhword, hword_numpart WITH " + (unaccent ? "unaccent, simple" : "simple"));
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_story_search (id text COLLATE \"C\" PRIMARY KEY,"
        " published boolean NOT NULL, genre text NOT NULL, updated timestamptz,"
        " words tsvector NOT NULL)");
    db.Exec(
        "CREATE INDEX IF NOT EXISTS kavlo_story_search_words ON kavlo_story_search"
        " USING gin (words)");
    db.Exec(IndexFunction);
    db.Exec("DROP TRIGGER IF EXISTS kavlo_story_indexed ON kavlo_documents");
    db.Exec(
        "CREATE TRIGGER kavlo_story_indexed AFTER INSERT OR UPDATE OR DELETE ON kavlo_documents"
        " FOR EACH ROW EXECUTE FUNCTION kavlo_story_indexed()");
    // Stories written before the index existed (or before a configuration change).
    db.Exec("TRUNCATE kavlo_story_search");
    // Changes no body but fires the trigger for each story, so it must come after the mapping and
    // the trigger are in place.
    db.Exec("UPDATE kavlo_documents SET body = body WHERE collection = 'stories'");
    // Clears earlier grants first, so that SELECT is all this role is granted here. The name is
    // joined in as SQL text and must be a valid identifier.
    db.Exec("REVOKE ALL ON kavlo_story_search FROM " + role);
    db.Exec("GRANT SELECT ON kavlo_story_search TO " + role);
}

}  // namespace kavlo
