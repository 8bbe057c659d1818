/*
 * Checks the word search that SqliteDocumentStore offers over stories, using a real database file
 * in a temporary folder. The fixture fills the store through Set before a test runs, and Found
 * turns a query into a list of ids in the order the search ranks them, so the tests compare plain
 * lists. They cover matching and ranking, paging and refused arguments, later writes, and a file
 * whose search table was dropped between two openings. The fixture's words, publish flags and
 * seconds together decide the expected lists, so changing one story can change the answers to many
 * queries.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/docstore/SqliteDocumentStore.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

// The seconds become updateTime, which decides the order of stories that rank equally, so the
// fixture gives its stories different values.
DocumentMap Story(const std::string& name, const std::string& author, const std::string& genre,
                  const std::string& description, int64_t seconds, bool publish = true) {
    return DocumentMap{{"name", name},       {"author", author},
                       {"genre", genre},     {"description", description},
                       {"publish", publish}, {"updateTime", Timestamp{seconds, 0}}};
}

std::vector<std::string> Ids(const StorySearchPage& page) {
    std::vector<std::string> ids;
    for (const auto& story : page.stories) ids.push_back(story.id);
    return ids;
}

// The check on total holds only while the matches fit in the one page of 50 asked for here. The
// checks are EXPECT and not ASSERT because a function that returns a value cannot use ASSERT.
std::vector<std::string> Found(DocumentStore& store, const std::string& query) {
    auto result = store.SearchStories(query, 50, 0);
    EXPECT_TRUE(result.Ok()) << query << ": " << result.error.message;
    EXPECT_EQ(result.value.total, static_cast<int64_t>(result.value.stories.size())) << query;
    return Ids(result.value);
}

// A failed ASSERT leaves only this function: the test is marked as failed, but its next statement
// still runs.
void Write(DocumentStore& store, const std::string& path, const DocumentMap& fields) {
    auto result = store.Set(path, fields);
    ASSERT_TRUE(result.Ok()) << path << ": " << result.error.message;
}

class StorySearch : public ::testing::Test {
  protected:
    void SetUp() override {
        Write(store, "stories/s1",
              Story("Café Nights", "Zoë Brandt", "Romance", "Love in Paris", 100));
        Write(store, "stories/s2",
              Story("Sea Wolves", "Ann Lee", "Sea Adventure", "A CAFE on the shore", 200));
        // Has "cafe" in its name and is newer than s1, so it would stand between s4 and s1 if
        // unpublished stories were found.
        Write(store, "stories/s3", Story("Cafe Hidden", "Ann", "Romance", "", 300, false));
        Write(store, "stories/s4", Story("Cafés", "Bo", "Romance", "", 400));
        Write(store, "stories/s5", Story("Łódź Winter", "Øyvind Straße", "Drama", "", 500));
        // The newest document with "cafe" in its name: it would come first if the search looked
        // beyond the stories collection.
        Write(store, "readers/r1", Story("Cafe Reader", "Ann", "Romance", "", 600));
    }

    test::TempDir dir;
    // Declared after dir because its path is built from it; members are destroyed in reverse, so
    // the store goes first.
    SqliteDocumentStore store{{.file = dir / "catalogue.sqlite"}};
};

TEST_F(StorySearch, EveryWordBeginsAWordOfAPublishedStoryCaseAndAccentsAside) {
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // For "cafe", s4 (400) precedes s1 (100) because both match by name, while s2 (200) comes last
    // with the word only in its description. The words of a query may match in different fields:
    // "paris cafe" finds s1 through its description and its name. All of them must match, so "cafe
    // OR wolves" finds nothing: s2 has both other words, but no word beginning with "or".
    for (const Case& c : std::vector<Case>{
             // Names first (the newer of two equal ranks first), then descriptions; never an
             // unpublished story nor a document of another collection.
             {"cafe", {"s4", "s1", "s2"}},
             {"CAFÉ", {"s4", "s1", "s2"}},
             {"caf", {"s4", "s1", "s2"}},
             {"zoe", {"s1"}},
             {"brandt zoë", {"s1"}},
             {"sea adv", {"s2"}},
             {"romance", {"s4", "s1"}},
             {"ann", {"s2"}},
             {"paris cafe", {"s1"}},
             {"shore", {"s2"}},
             {"lodz", {"s5"}},
             {"ŁÓDŹ", {"s5"}},
             {"oyvind strasse", {"s5"}},
             {"afe", {}},
             {"nowhere", {}},
             {"cafe nowhere", {}},
             {"hidden", {}},
             {"reader", {}},
             {"!!!", {}},
             {"", {}},
             // The search's own syntax is only words here.
             {"\"cafe", {"s4", "s1", "s2"}},
             {"cafe OR wolves", {}},
             {"(paris) cafe*", {"s1"}},
             {"sea:wolves", {"s2"}},
             {"* - ^", {}},
             {"'; DROP TABLE documents; --", {}},
         }) {
        EXPECT_EQ(Found(store, c.query), c.ids) << c.query;
    }
}

TEST_F(StorySearch, PagesCountEveryMatchAndBadRequestsAreRefused) {
    // The full list is s4, s1, s2; one story from offset 1 is s1, while total still counts all
    // three.
    auto second = store.SearchStories("cafe", 1, 1);
    ASSERT_TRUE(second.Ok());
    EXPECT_EQ(Ids(second.value), (std::vector<std::string>{"s1"}));
    EXPECT_EQ(second.value.total, 3);
    // An offset past the last match is a valid request with an empty page, not an error.
    auto past = store.SearchStories("cafe", 2, 5);
    ASSERT_TRUE(past.Ok());
    EXPECT_TRUE(past.value.stories.empty());
    EXPECT_EQ(past.value.total, 3);
    // The search folds accents for matching only; the fields come back as they were written.
    EXPECT_EQ(second.value.stories[0].fields.At("author").AsText(), "Zoë Brandt");

    // The longest query accepted is 200 characters of plain ASCII; one more is refused, as are a
    // limit of 0 and a negative offset.
    EXPECT_TRUE(store.SearchStories(std::string(200, 'a'), 10, 0).Ok());
    for (const auto& [query, limit, offset] : std::vector<std::tuple<std::string, int, int>>{
             {std::string(201, 'a'), 10, 0}, {"cafe", 0, 0}, {"cafe", 10, -1}}) {
        EXPECT_EQ(store.SearchStories(query, limit, offset).error.code,
                  StoreErrorCode::InvalidValue)
            << query.size() << " " << limit << " " << offset;
    }
}

TEST_F(StorySearch, FollowsEveryWriteToTheStories) {
    // Set replaces the whole story, so the words of the old name must leave the search as the new
    // ones enter it.
    Write(store, "stories/s1", Story("Midnight Train", "Zoë Brandt", "Romance", "", 700));
    EXPECT_EQ(Found(store, "cafe"), (std::vector<std::string>{"s4", "s2"}));
    EXPECT_EQ(Found(store, "midnight"), (std::vector<std::string>{"s1"}));

    // Only the publish flag is sent, yet the story is found by its name: the search must take the
    // unchanged fields from the stored document.
    ASSERT_TRUE(store.Update("stories/s3", {{"publish", true}}).Ok());
    EXPECT_EQ(Found(store, "hidden"), (std::vector<std::string>{"s3"}));
    ASSERT_TRUE(store.Update("stories/s4", {{"publish", false}}).Ok());
    // "Cafe" stood only in the description of s2, so this removes it from that query while its
    // name still answers to "wolves".
    ASSERT_TRUE(store.Update("stories/s2", {{"description", "Nothing but salt"}}).Ok());
    EXPECT_EQ(Found(store, "cafe"), (std::vector<std::string>{"s3"}));
    EXPECT_EQ(Found(store, "salt wolves"), (std::vector<std::string>{"s2"}));

    ASSERT_TRUE(store.Delete("stories/s3").Ok());
    EXPECT_EQ(Found(store, "hidden"), std::vector<std::string>{});
    // A failed write leaves the search as it was.
    EXPECT_FALSE(store.Set("stories/s2", {{"name", "Bad"}, {"n", std::nan("")}}).Ok());
    // The NaN makes the whole Set fail. Had its name reached the search, s2 would no longer answer
    // to "wolves".
    EXPECT_EQ(Found(store, "wolves"), (std::vector<std::string>{"s2"}));
}

TEST(StorySearchFile, ACatalogueStoredBeforeTheSearchIsIndexedWhenOpened) {
    test::TempDir dir;
    const auto file = dir / "catalogue.sqlite";
    {
        // The inner block closes this store before the file is opened directly through SQLite.
        SqliteDocumentStore store({.file = file});
        Write(store, "stories/s1", Story("Café Nights", "Zoë", "Romance", "", 100));
        Write(store, "stories/s2", Story("Cafe Hidden", "Ann", "Romance", "", 300, false));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Leaves the stored documents in place and removes only the search table, which is the state
    // the next opening has to recover from.
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE story_search", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    SqliteDocumentStore store({.file = file});
    // The index is rebuilt from the documents under the same rule as for writes: the unpublished
    // s2 stays out.
    EXPECT_EQ(Found(store, "cafe"), (std::vector<std::string>{"s1"}));
}

}  // namespace
}  // namespace kavlo
