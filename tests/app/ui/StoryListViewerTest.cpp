#include <gtest/gtest.h>

#include "app/ui/StoryListViewer.h"
#include "app/ui/TileFixture.h"

namespace kavlo {
namespace {

using test::TileScene;

std::vector<std::string> TileIds(const StoryListViewer& viewer) {
    std::vector<std::string> ids;
    for (const auto& tile : viewer.storyItems) ids.push_back(tile->StoryID);
    return ids;
}

std::vector<std::string> ChildIds(const SceneObject& content) {
    std::vector<std::string> ids;
    for (auto* child : content.LiveChildren())
        if (auto* item = child->GetComponent<StoryItem>()) ids.push_back(item->StoryID);
    return ids;
}

TEST(StoryListViewer, ListFormAppendsOneFilledTilePerStoryAndHandsOverItsOwnList) {
    TileScene t;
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
    t.Progress("b", 2);
    StoryItem* b = t.viewer->UpdateStoryItem("b", false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, t.viewer->storyItems[1].get());
    EXPECT_FLOAT_EQ(b->progressbar->fillAmount(), 0.5f);
    EXPECT_EQ(t.viewer->UpdateStoryItem("b", true), b) << "found: no tile is added";
    EXPECT_EQ(t.viewer->UpdateStoryItem("zzz", false), nullptr);
    EXPECT_EQ(t.viewer->storyItems.size(), 2u);
}

TEST(StoryListViewer, UpdateStoriesProgressRefreshesFilledTilesAndClearDestroysThem) {
    TileScene t;
    t.viewer->SetData("", "", {TileScene::Story("a", 2), TileScene::Story("b", 2)}, t.Recorder());
    t.Progress("a", 1);
    t.Progress("b", 2);
    t.viewer->UpdateStoriesProgress();
    EXPECT_FLOAT_EQ(t.viewer->storyItems[0]->progressbar->fillAmount(), 0.5f);
    EXPECT_FLOAT_EQ(t.viewer->storyItems[1]->progressbar->fillAmount(), 1.0f);

    std::vector<Ref<SceneObject>> objects;
    for (const auto& tile : t.viewer->storyItems) objects.emplace_back(&tile->object());
    t.viewer->Clear();
    EXPECT_TRUE(t.viewer->storyItems.empty());
    for (const auto& o : objects) EXPECT_FALSE(o) << "destroyed";
    t.p.driver->Frame();
    EXPECT_TRUE(ChildIds(*t.content).empty());
    EXPECT_EQ(t.viewer->titleText->text, "") << "texts stay as they were";
}

TEST(StoryListViewer, ADocumentThatCannotBeReadLeavesNoEmptyTileBehind) {
    TileScene t;
    DocumentMap broken = TileScene::Story("b", 2);
    broken.Set("episodes", Value(ValueList{Value("not a map")}));
    EXPECT_THROW(t.viewer->SetData("", "", {TileScene::Story("a", 1), broken}, t.Recorder()),
                 ConversionError);
    t.p.driver->Frame();
    EXPECT_EQ(ChildIds(*t.content), std::vector<std::string>{"a"});
    EXPECT_EQ(TileIds(*t.viewer), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace kavlo
