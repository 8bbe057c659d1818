#include <gtest/gtest.h>

#include "platform/docstore/OverlaidDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

DocumentMap Story(const std::string& name) {
    DocumentMap story;
    story.Set("name", Value(name));
    story.Set("publish", Value(true));
    return story;
}

// The own stories are read by id and by nothing else; the catalogue answers everything else,
// a catalogue story whose id only looks similar included.
TEST(OverlaidDocumentStore, OwnStoriesAreReadByIdOnlyAndTheRestGoesToTheCatalogue) {
    test::TempDir dir;
    auto catalogue = std::make_unique<SqliteDocumentStore>(SqliteStoreOptions{dir / "c.sqlite"});
    auto own = std::make_unique<SqliteDocumentStore>(SqliteStoreOptions{dir / "own.sqlite"});
    ASSERT_TRUE(catalogue->Set("stories/tide", Story("Catalogue")).Ok());
    ASSERT_TRUE(catalogue->Set("stories/localtide", Story("Catalogue's own")).Ok());
    ASSERT_TRUE(own->Set("stories/local-abc", Story("Opened")).Ok());
    ASSERT_TRUE(own->Set("stories/tide", Story("Never read")).Ok());
    SqliteDocumentStore* ownView = own.get();
    OverlaidDocumentStore store(std::move(catalogue), std::move(own), "local-");

    struct Case {
        const char* path;
        const char* name;  // "" for none
    } cases[] = {{"stories/local-abc", "Opened"}, {"/stories/local-abc", "Opened"},
                 {"stories/tide", "Catalogue"},   {"stories/localtide", "Catalogue's own"},
                 {"stories/local-missing", ""},   {"stories/local-", ""}};
    for (const Case& c : cases) {
        const auto got = store.Get(c.path);
        ASSERT_TRUE(got.Ok()) << c.path;
        EXPECT_EQ(got.value.exists, *c.name != 0) << c.path;
        if (got.value.exists) {
            EXPECT_EQ(got.value.fields.At("name").AsText(), c.name) << c.path;
        }
    }

    const auto published = store.Query("stories", "publish", Value(true));
    ASSERT_TRUE(published.Ok());
    std::vector<std::string> ids;
    for (const auto& s : published.value) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"tide", "localtide"}));
    ASSERT_TRUE(store.List("stories").Ok());
    EXPECT_EQ(store.List("stories").value.size(), 2u);

    // Writes go to the catalogue, even under an own id: the own stories have their own maker.
    ASSERT_TRUE(store.Set("stories/local-new", Story("Written")).Ok());
    EXPECT_FALSE(ownView->Get("stories/local-new").value.exists);
    EXPECT_FALSE(store.Get("stories/local-new").value.exists);
}

}  // namespace
}  // namespace kavlo
