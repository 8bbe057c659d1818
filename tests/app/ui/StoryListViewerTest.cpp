/*
 * Tests the viewer that turns stories into tiles, in both forms of SetData. The list form takes
 * whole documents, fills each tile at once and appends; the section form takes identifiers,
 * replaces what was there and lets each tile fetch its story. Results are compared in two places,
 * the viewer's storyItems and the children of the content object, because a tile left in just one
 * of them is an error. A frame is run before the children are read after a removal.
 */
#include <gtest/gtest.h>

#include "app/ui/StoryListViewer.h"
#include "app/ui/TileFixture.h"

namespace kavlo {
namespace {

using test::TileScene;

// The viewer's own record of its tiles, in order.
std::vector<std::string> TileIds(const StoryListViewer& viewer) {
    std::vector<std::string> ids;
    for (const auto& tile : viewer.storyItems) ids.push_back(tile->StoryID);
    return ids;
}

// The same question put to the scene: the tiles that really hang under the content, in child
// order. Children without a StoryItem are passed over.
std::vector<std::string> ChildIds(const SceneObject& content) {
    std::vector<std::string> ids;
    for (auto* child : content.LiveChildren())
        if (auto* item = child->GetComponent<StoryItem>()) ids.push_back(item->StoryID);
    return ids;
}

TEST(StoryListViewer, ListFormAppendsOneFilledTilePerStoryAndHandsOverItsOwnList) {
    TileScene t;
    // Keeps the address of the list given to the completion handler, so that it can be compared
    // with the viewer's own.
    const StoryListViewer::Tiles* seen = nullptr;
    size_t seenCount = 0;
    t.viewer->SetData("Library", "Read some amazing novels",
                      {TileScene::Story("a", 1), TileScene::Story("b", 2)}, t.Recorder(),
                      [&](const StoryListViewer::Tiles& tiles) {
                          seen = &tiles;
                          seenCount = tiles.size();
                      });
    EXPECT_EQ(seen, &t.viewer->storyItems) << "the viewer's own list, not a copy";
    EXPECT_EQ(seenCount, 2u);
    EXPECT_EQ(t.viewer->titleText->text, "Library");
    EXPECT_EQ(t.viewer->detailText->text, "Read some amazing novels");
    // Given without a completion handler, which is optional. The new tile must come after the
    // first two, both in the list and under the content.
    t.viewer->SetData("Again", "", {TileScene::Story("c", 1)}, t.Recorder());
    EXPECT_EQ(TileIds(*t.viewer), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ChildIds(*t.content), (std::vector<std::string>{"a", "b", "c"}));
    for (const auto& tile : t.viewer->storyItems) {
        EXPECT_TRUE(tile->object().activeSelf());
        EXPECT_TRUE(tile->storyData.has_value()) << "filled from the document at once";
    }
    t.viewer->storyItems[1]->OnSelect();
    ASSERT_EQ(t.selected.size(), 1u);
    EXPECT_EQ(t.selected[0]->StoryID, "b");
}

TEST(StoryListViewer, UpdateStoryItemRefreshesTheShownTileOrReportsNone) {
    TileScene t;
    t.viewer->SetData("", "", {TileScene::Story("a", 4), TileScene::Story("b", 4)}, t.Recorder());
    // Recorded after the tiles were filled, so the bar can reach 2 / 4 = 0.5 only through the
    // refresh.
    t.Progress("b", 2);
    StoryItem* b = t.viewer->UpdateStoryItem("b", false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, t.viewer->storyItems[1].get());
    EXPECT_FLOAT_EQ(b->progressbar->fillAmount(), 0.5f);
    EXPECT_EQ(t.viewer->UpdateStoryItem("b", true), b) << "found: no tile is added";
    // With false an unknown identifier changes nothing, and the null result tells the caller that
    // no tile was there.
    EXPECT_EQ(t.viewer->UpdateStoryItem("zzz", false), nullptr);
    EXPECT_EQ(t.viewer->storyItems.size(), 2u);
}

TEST(StoryListViewer, UpdateStoriesProgressRefreshesFilledTilesAndClearDestroysThem) {
    TileScene t;
    t.viewer->SetData("", "", {TileScene::Story("a", 2), TileScene::Story("b", 2)}, t.Recorder());
    t.Progress("a", 1);
    t.Progress("b", 2);
    // Both tiles were filled with no progress; this one call brings them to 1 / 2 and 2 / 2.
    t.viewer->UpdateStoriesProgress();
    EXPECT_FLOAT_EQ(t.viewer->storyItems[0]->progressbar->fillAmount(), 0.5f);
    EXPECT_FLOAT_EQ(t.viewer->storyItems[1]->progressbar->fillAmount(), 1.0f);

    // Taken before Clear, since afterwards the tiles can no longer be asked for their objects.
    std::vector<Ref<SceneObject>> objects;
    for (const auto& tile : t.viewer->storyItems) objects.emplace_back(&tile->object());
    t.viewer->Clear();
    EXPECT_TRUE(t.viewer->storyItems.empty());
    // No frame has run since Clear, so the references go dead within the call itself.
    for (const auto& o : objects) EXPECT_FALSE(o) << "destroyed";
    t.p.driver->Frame();
    EXPECT_TRUE(ChildIds(*t.content).empty());
    EXPECT_EQ(t.viewer->titleText->text, "") << "texts stay as they were";
}

TEST(StoryListViewer, ADocumentThatCannotBeReadLeavesNoEmptyTileBehind) {
    TileScene t;
    DocumentMap broken = TileScene::Story("b", 2);
    // The entry in "episodes" is a text where a map is expected, so the document fails while its
    // tile is being filled, after the tile was created.
    broken.Set("episodes", Value(ValueList{Value("not a map")}));
    // The exception reaches the caller, but the call is not undone as a whole: "a" was finished
    // before the failure and stays, and only the tile of the broken document is removed.
    EXPECT_THROW(t.viewer->SetData("", "", {TileScene::Story("a", 1), broken}, t.Recorder()),
                 ConversionError);
    t.p.driver->Frame();
    EXPECT_EQ(ChildIds(*t.content), std::vector<std::string>{"a"});
    EXPECT_EQ(TileIds(*t.viewer), std::vector<std::string>{"a"});
}

// Makes a section with both texts and the identifiers in the order given, which is also the order
// expected of the tiles.
DocumentMap SectionOf(const std::vector<std::string>& ids) {
    ValueList stories;
    for (const auto& id : ids) stories.emplace_back(id);
    return DocumentMap{{"name", Value("New")},
                       {"description", Value("Fresh stories")},
                       {"stories", Value(std::move(stories))}};
}

TEST(StoryListViewer, SectionFormReplacesTheTilesWhichFetchTheirStories) {
    TileScene t;
    t.catalogue.Story("a");
    t.catalogue.Story("b");
    t.catalogue.Story("c");
    size_t seen = 0;
    t.viewer->SetData(SectionOf({"c", "a", "b"}), t.Recorder(),
                      [&](const StoryListViewer::Tiles& tiles) { seen = tiles.size(); });
    // Completion means that the tiles exist, not that they are filled; at this point none of them
    // has its document.
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(t.viewer->titleText->text, "New");
    EXPECT_EQ(t.viewer->detailText->text, "Fresh stories");
    EXPECT_EQ(ChildIds(*t.content), (std::vector<std::string>{"c", "a", "b"}));
    for (const auto& tile : t.viewer->storyItems) EXPECT_FALSE(tile->storyData) << "on its way";

    // A tile seen before its document arrives asks for its picture at the end of the fill; a
    // tap on it before then does nothing. (The second tile lies outside View: only this call
    // makes it seen.)
    StoryItem& first = *t.viewer->storyItems[0];
    StoryItem& second = *t.viewer->storyItems[1];
    second.OnVisible();
    first.OnSelect();
    EXPECT_TRUE(t.selected.empty());
    EXPECT_TRUE(t.pictures.images->requested().empty());
    // Not found while waiting: a second tile of the story is added.
    StoryItem* extra = t.viewer->UpdateStoryItem("c", true);
    ASSERT_NE(extra, nullptr);
    EXPECT_NE(extra, &first);
    EXPECT_EQ(ChildIds(*t.content), (std::vector<std::string>{"c", "a", "b", "c"}));

    // Lets the fetches finish. Each tile then fills, and the one marked as seen requests its
    // picture.
    ASSERT_TRUE(t.p.driver->RunUntilIdle());
    EXPECT_EQ(t.pictures.images->Count(test::TestCatalogue::PictureUrl("a", "portrait")), 1u);
    EXPECT_TRUE(second.isImageLoaded);
    // The watcher never found this tile inside the view, so the picture can come only from the
    // direct OnVisible call.
    EXPECT_FALSE(second.object().GetComponent<InsideRectEvent>()->isInside);
    EXPECT_EQ(first.nameText->text, "Story c");
    first.OnSelect();
    EXPECT_EQ(t.selected, std::vector<StoryItem*>{&first});
    // Two tiles now carry "c" and both have their documents; the search takes the earlier one in
    // the list.
    EXPECT_EQ(t.viewer->UpdateStoryItem("c", true), &first) << "the first filled tile";

    // A second call leaves only its own tiles; cached stories fill before it returns.
    t.viewer->SetData(SectionOf({"b"}), t.Recorder());
    ASSERT_EQ(t.viewer->storyItems.size(), 1u);
    // No frame or task has run since SetData. "b" was fetched before, so its tile is filled within
    // the call.
    EXPECT_TRUE(t.viewer->storyItems[0]->storyData.has_value());
    t.p.driver->Frame();
    EXPECT_EQ(ChildIds(*t.content), std::vector<std::string>{"b"});
}

TEST(StoryListViewer, SectionFormNeedsTheTextsOnlyWhereTheyAreWired) {
    TileScene t;
    const DocumentMap bare{{"stories", Value(ValueList{Value("x")})}};
    // The section has no "name" or "description" while both texts are wired, and the missing value
    // is an error instead of an empty text.
    EXPECT_THROW(t.viewer->SetData(bare, t.Recorder()), ConversionError);
    // With the references cleared, the viewer does not read the two keys at all, and the same
    // section works.
    t.viewer->titleText = nullptr;
    t.viewer->detailText = nullptr;
    t.viewer->SetData(bare, t.Recorder());
    EXPECT_EQ(t.viewer->storyItems.size(), 1u);
    // Without "stories" the call fails after the clearing.
    EXPECT_THROW(t.viewer->SetData(DocumentMap{}, t.Recorder()), ConversionError);
    EXPECT_TRUE(t.viewer->storyItems.empty());
    // An empty list creates nothing and still completes.
    bool completed = false;
    // The handler is called even with no tiles, so a caller waiting for completion is not left
    // hanging by an empty section.
    t.viewer->SetData(DocumentMap{{"stories", Value(ValueList{})}}, t.Recorder(),
                      [&](const StoryListViewer::Tiles& tiles) { completed = tiles.empty(); });
    EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace kavlo
