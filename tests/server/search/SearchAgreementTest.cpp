/*
 * Checks that two search implementations, one on PostgreSQL and one on SQLite, answer alike.
 * SearchAgreement writes each story to both stores and brings both results into one Answer of
 * total and ids. The first test compares which stories are found in a large catalogue, leaving
 * order aside; the second fixes the order on a few stories. A story written to only one store
 * would make the answers differ for no fault of the search.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "server/PgConnection.h"
#include "server/search/CatalogueSearch.h"
#include "support/ServiceFixture.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

// The service's search and the embedded store's, over one catalogue written to both.
class SearchAgreement {
  public:
    // Stories are written through the owner's URL but searched with the service's login, so the
    // search runs with that login's rights.
    explicit SearchAgreement(const test::ServiceDatabase& db)
        : service_(PostgresStoreOptions{db.ownerUrl}),
          embedded_({.file = dir_ / "catalogue.sqlite", .durable = false}),
          search_({db.serviceUrl, db.servicePassword}) {}

    // A failed ASSERT leaves only this function: the test is marked as failed, yet the caller goes
    // on with its next story.
    void Write(const std::string& id, const DocumentMap& fields) {
        ASSERT_TRUE(service_.Set("stories/" + id, fields).Ok()) << id;
        ASSERT_TRUE(embedded_.Set("stories/" + id, fields).Ok()) << id;
    }
    void Remove(const std::string& id) {
        ASSERT_TRUE(service_.Delete("stories/" + id).Ok()) << id;
        ASSERT_TRUE(embedded_.Delete("stories/" + id).Ok()) << id;
    }

    struct Answer {
        int64_t total = -1;
        std::vector<std::string> ids;
    };
    Answer Service(const std::string& query) {
        // The limit equals the number of stories in the large test, so paging cuts no match off.
        // Embedded asks with the same limit and offset.
        const auto page = CatalogueSearch::Find(search_, query, 10000, 0);
        Answer answer{page.total, {}};
        for (const auto& hit : page.hits) answer.ids.push_back(hit.id);
        return answer;
    }
    Answer Embedded(const std::string& query) {
        auto result = embedded_.SearchStories(query, 10000, 0);
        EXPECT_TRUE(result.Ok()) << query << ": " << result.error.message;
        Answer answer{result.value.total, {}};
        for (const auto& story : result.value.stories) answer.ids.push_back(story.id);
        return answer;
    }

  private:
    // Must stay above embedded_, whose file lies in this folder: members are built in this order
    // and destroyed in reverse, so the folder exists before the store and outlasts it.
    test::TempDir dir_;
    PostgresDocumentStore service_;
    SqliteDocumentStore embedded_;
    PgConnection search_;
};

// Works on a copy, so the caller's ranked list keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A catalogue of 10,000 stories whose words need folding of every kind the two stores do.
TEST(SearchAgreement, BothStoresFindTheSameStoriesForTheSameCatalogue) {
    KAVLO_SERVICE_DATABASE(db);
    SearchAgreement both(db);
    const std::vector<std::string> words = {
        "Łódź",   "Café", "Zoë",   "Straße", "Øresund", "Crème",  "Brûlée", "Night", "Sea",
        "Wolves", "Ærø",  "Señor", "Noël",   "Garden",  "Đakovo", "Œuvre",  "Þing",  "Ħamrun"};
    // Wraps round the 18 words, so any index is valid.
    const auto word = [&](size_t n) { return words[n % words.size()]; };
    for (size_t i = 0; i < 10000; ++i) {
        const std::string id = "s" + std::to_string(i);
        // The differing steps mix the words across fields. Story 7 is named "Night Café", by "Zoë
        // Lee", of genre "Straße", with "A tale of Night"; it is published, as only multiples of 5
        // are not.
        both.Write(id, DocumentMap{{"name", word(i) + " " + word(i / 7)},
                                   {"author", word(i * 5 + 3) + " Lee"},
                                   {"genre", word(i / 3 + 1)},
                                   {"description", "A tale of " + word(i * 11 + 2)},
                                   {"publish", i % 5 != 0},
                                   {"updateTime", Timestamp{static_cast<int64_t>(1000 + i), 0}}});
    }
    // Both stories were published and findable until now, so a store that alone kept old index
    // entries would give a different answer below.
    both.Remove("s1");
    both.Write("s2", DocumentMap{{"name", "Renamed"}, {"publish", true}});

    // Plain and accented spellings, the start of a word ("caf"), its middle ("afe"), punctuation
    // alone and an unclosed quote. No expected result is listed: each store is measured against
    // the other.
    std::vector<std::string> queries = {
        "lodz",          "LÓDŹ", "cafe",    "CAFÉ",    "caf",       "zoe",           "strasse",
        "oresund",       "aero", "senor",   "noel",    "dakovo",    "oeuvre",        "thing",
        "hamrun",        "lee",  "tale",    "tale of", "night sea", "sea night lee", "renamed",
        "wolves garden", "afe",  "nowhere", "!!!",     "",          "a b c",         "\"sea"};
    size_t nonEmpty = 0;
    for (const auto& query : queries) {
        const auto service = both.Service(query);
        const auto embedded = both.Embedded(query);
        EXPECT_EQ(Sorted(embedded.ids), Sorted(service.ids)) << query;
        EXPECT_EQ(embedded.total, service.total) << query;
        if (!service.ids.empty()) ++nonEmpty;
    }
    // Two stores that find nothing agree as well, so more than 14 of the 28 queries must find
    // something.
    EXPECT_GT(nonEmpty, queries.size() / 2) << "the table should mostly find stories";
}

TEST(SearchAgreement, BothStoresRankNameBeforeAuthorBeforeGenreBeforeDescription) {
    KAVLO_SERVICE_DATABASE(db);
    SearchAgreement both(db);
    // `seconds` becomes the update time, which decides between stories of equal rank.
    const auto story = [](std::string name, std::string author, std::string genre,
                          std::string description, int64_t seconds) {
        return DocumentMap{{"name", name},    {"author", author},
                           {"genre", genre},  {"description", description},
                           {"publish", true}, {"updateTime", Timestamp{seconds, 0}}};
    };
    // The newest holds the word only in its description, the oldest in its name.
    both.Write("d", story("Other", "Someone", "Drama", "Harbour lights", 400));
    both.Write("g", story("Other", "Someone", "Harbour", "", 300));
    both.Write("a", story("Other", "Harbour", "Drama", "", 200));
    both.Write("n", story("Harbour", "Someone", "Drama", "", 100));
    // This runs from the oldest (100) to the newest (400), so sorting by time alone would give the
    // exact reverse.
    const std::vector<std::string> order = {"n", "a", "g", "d"};
    EXPECT_EQ(both.Service("harbour").ids, order);
    EXPECT_EQ(both.Embedded("harbour").ids, order);
    // Equal places: the newest first.
    both.Write("n2", story("Harbour", "Someone", "Drama", "", 50));
    both.Write("n3", story("Harbour", "Someone", "Drama", "", 150));
    // The three names tie, so time decides: 150, 100, 50. The query is now only the start of the
    // word and still ranks by field.
    const std::vector<std::string> names = {"n3", "n", "n2", "a", "g", "d"};
    EXPECT_EQ(both.Service("harb").ids, names);
    EXPECT_EQ(both.Embedded("harb").ids, names);
}

}  // namespace
}  // namespace kavlo
