// Lists that build only what shows: the tiles near the view, the places of the rest kept.
#include <gtest/gtest.h>

#include <set>

#include "app/ui/TileFixture.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/ScrollRect.h"

namespace kavlo {
namespace {

using test::TileScene;

constexpr float kTile = 100;  // the template's width; 200 high
// Tile and gap make a step of 110 across, which the expected tile counts below divide by.
constexpr float kGap = 10;

// A canvas `width` wide with one scroll view over all of it holding a viewer's content: a row
// that scrolls sideways, or a grid of three columns that scrolls down. Tiles are built as they
// come near the view.
struct LongList {
    test::AppPlatform p;
    // Both helpers are built on the platform and the catalogue also on the pictures, so the order
    // of these members matters: they are constructed downwards and destroyed upwards.
    test::AppPictures pictures{p};
    test::TestCatalogue catalogue{p, pictures};
    StoryListViewer* viewer = nullptr;
    ScrollRect* scroll = nullptr;
    RectTransform* content = nullptr;
    std::vector<StoryItem*> selected;

    // Sets up managers, canvas, scroll view, content and viewer, and loads the scene last so that
    // components start with their fields already set.
    LongList(float width, bool grid) {
        Scene& s = *p.scene;
        s.CreateObject("AppManager").AddComponent<AppManager>();
        s.CreateObject("FirestoreManager").AddComponent<FirestoreManager>();
        s.CreateObject("StorageManager").AddComponent<StorageManager>();
        s.CreateObject("NotificationManager").AddComponent<NotificationManager>();
        SceneObject& canvas = ui::CreateCanvas(s, "Canvas");
        canvas.GetComponent<Canvas>()->width = width;
        canvas.GetComponent<Canvas>()->Fit();
        // The tiles' overlap watchers look up an object by the name "View" when they start, so one
        // must exist even though the scrolling itself uses the "Scroll" object.
        ui::CreateRectAt(s, "View", &canvas, 0, 0, width, 844);
        SceneObject& view = ui::CreateRectAt(s, "Scroll", &canvas, 0, 0, width, 844);
        view.AddComponent<RectMask2D>();
        scroll = &view.AddComponent<ScrollRect>();
        scroll->horizontal = !grid;
        scroll->vertical = grid;
        SceneObject& cells = ui::CreateRect(s, "Content", &view);
        content = &ui::RectOf(cells);
        // Anchors and pivot in the top left corner keep that corner in place when the content
        // grows, so added width extends to the right and added height downwards.
        content->anchorMin = content->anchorMax = content->pivot = {0, 1};
        // The axis that scrolls starts at 0 and is left to the fitter; the other axis has a fixed
        // size.
        content->sizeDelta = {grid ? width : 0.0f, grid ? 0.0f : 200.0f};
        scroll->content = content;
        auto& fitter = cells.AddComponent<ContentSizeFitter>();
        if (grid) {
            auto& g = cells.AddComponent<GridLayoutGroup>();
            g.cellSize = {kTile, 200};
            g.spacing = {kGap, kGap};
            g.constraint = GridLayoutGroup::Constraint::FixedColumnCount;
            g.constraintCount = 3;
            fitter.verticalFit = ContentSizeFitter::FitMode::PreferredSize;
        } else {
            cells.AddComponent<HorizontalLayoutGroup>().spacing = kGap;
            fitter.horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
        }
        viewer = &view.AddComponent<StoryListViewer>();
        viewer->parentContent = &cells;
        viewer->storyItem = &TileScene::Template(s, view, IconType::PORTRAIT_ICON, true);
        // Must be on before the first SetData, otherwise the long lists would be built in full at
        // once.
        viewer->buildOnlyWhatShows = true;
        s.Load();
        // One frame lets the layout settle, so the view has its real size when a test hands over
        // its stories.
        p.driver->Frame();
    }

    // A section names its stories by identifier only, "s0" up to count - 1, so the tiles made from
    // it start without a document.
    static DocumentMap Section(int count) {
        ValueList ids;
        for (int i = 0; i < count; ++i) ids.emplace_back("s" + std::to_string(i));
        return DocumentMap{
            {"name", Value("n")}, {"description", Value("d")}, {"stories", Value(std::move(ids))}};
    }
    // The handler keeps a pointer to this object, so the LongList has to outlive the viewer's use
    // of it and must not be moved.
    StoryListViewer::SelectHandler Recorder() {
        return [this](StoryItem* item) { selected.push_back(item); };
    }
    // Reads the built tiles in list order. Comparing the result with First(n) finds gaps, repeats
    // and wrong order in one step.
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const auto& tile : viewer->storyItems) ids.push_back(tile->StoryID);
        return ids;
    }
    // The identifiers "s0", "s1", ... up to the count given.
    static std::vector<std::string> First(size_t count) {
        std::vector<std::string> ids;
        for (size_t i = 0; i < count; ++i) ids.push_back("s" + std::to_string(i));
        return ids;
    }
};

TEST(LongList, ARowBuildsTheTilesNearItsRealWidthAndTheRestAsItScrolls) {
    // Two widths show that the number built follows the real view: 1.5 * 390 / 110 = 5.3 gives 6
    // tiles, and 1.5 * 1170 / 110 = 15.95 gives 16. The content is 109990 wide in both cases.
    for (float width : {390.0f, 1170.0f}) {
        LongList list(width, false);
        list.viewer->SetData(LongList::Section(1000), list.Recorder());
        list.p.driver->Frame();
        // The view and half a view on either side: the tiles whose places begin in it.
        const size_t near = static_cast<size_t>(std::ceil(1.5f * width / (kTile + kGap)));
        EXPECT_EQ(list.Ids(), LongList::First(near)) << width;
        EXPECT_EQ(list.viewer->waitingCount(), 1000 - near);
        EXPECT_FLOAT_EQ(list.content->rect().width, 1000 * kTile + 999 * kGap)
            << "the content has the places of every tile";

        // Jumping to the middle also builds the tiles that were skipped over, since the list stays
        // an unbroken run from "s0". At width 390 the offset is (109990 - 390) / 2 = 54800; with
        // the view and half a view added that is 55385, or about 504 tiles, well inside the bounds
        // below.
        list.scroll->SetNormalizedPosition({0.5f, 0});
        list.p.driver->Frame();
        const size_t half = list.viewer->storyItems.size();
        EXPECT_GT(half, 450u);
        EXPECT_LT(half, 600u);
        EXPECT_EQ(list.Ids(), LongList::First(half)) << "in order, each story once";
        list.scroll->SetNormalizedPosition({1, 0});
        list.p.driver->Frame();
        EXPECT_EQ(list.Ids(), LongList::First(1000));
        EXPECT_EQ(list.viewer->waitingCount(), 0u);
        EXPECT_FLOAT_EQ(list.content->rect().width, 1000 * kTile + 999 * kGap);
        // Tiles replace reserved space of the same size. If the content changed its width while
        // they were built, the scroll position would drift away from 1.
        EXPECT_FLOAT_EQ(list.scroll->normalizedPosition().x, 1) << "the end stays the end";
        // The last tile stands at the place kept for it.
        EXPECT_FLOAT_EQ(ui::RectOf(list.viewer->storyItems.back()->object()).WorldRect().xMax(),
                        list.content->WorldRect().xMax());
    }
}

TEST(LongList, AGridBuildsItsRowsAsTheyComeNearAndKeepsItsHeight) {
    LongList list(390, true);
    std::vector<DocumentMap> stories;
    for (int i = 0; i < 300; ++i) stories.push_back(TileScene::Story("s" + std::to_string(i), 2));
    // This form takes whole documents instead of identifiers, so a tile is filled as soon as it is
    // built.
    list.viewer->SetData("Library", "all", stories, list.Recorder());
    list.p.driver->Frame();
    // The rows that begin within 844 points and half of that again from the top: 7 of 210.
    EXPECT_EQ(list.viewer->storyItems.size(), 21u);
    EXPECT_TRUE(list.viewer->storyItems[20]->storyData.has_value()) << "filled from its document";
    // 300 stories in 3 columns are 100 rows with 99 gaps, which makes 20990 whether the rows are
    // built or not.
    EXPECT_FLOAT_EQ(list.content->rect().height, 100 * 200 + 99 * kGap);
    // Vertically, 0 is the bottom end and 1 the top, so this jumps to the last row.
    list.scroll->SetNormalizedPosition({0, 0});
    list.p.driver->Frame();
    EXPECT_EQ(list.Ids(), LongList::First(300));
    // The list form appends: a second call's stories wait behind the first's.
    list.viewer->SetData("Library", "all", {TileScene::Story("late", 1)}, list.Recorder());
    list.p.driver->Frame();
    EXPECT_EQ(list.viewer->storyItems.back()->StoryID, "late");
}

TEST(LongList, ThePendingStoryFarDownTheListIsBuiltAtOnceAndOpens) {
    LongList list(390, false);
    list.catalogue.Story("s900");
    list.p.tasks.RunUntilIdle();
    // The pending identifier is static and has to be set before SetData, which looks for it while
    // it takes in the section.
    NotificationManager::storyID = "s900";
    list.viewer->SetData(LongList::Section(1000), list.Recorder());
    // No frame runs between SetData and this check, so the tiles "s0" to "s900" were built inside
    // the call and not by scrolling. The other 99 keep waiting.
    EXPECT_EQ(list.viewer->storyItems.size(), 901u) << "every tile up to it, in order";
    list.p.driver->RunUntilIdle();
    // Reset before the ASSERT below, because a failing ASSERT leaves the function and would hand
    // the static identifier on to later tests.
    NotificationManager::storyID = "";
    ASSERT_EQ(list.selected.size(), 1u);
    EXPECT_EQ(list.selected[0]->StoryID, "s900");
}

TEST(LongList, UpdateStoryItemBuildsAWaitingStorysTileInsteadOfASecondOne) {
    LongList list(390, false);
    list.viewer->SetData(LongList::Section(100), list.Recorder());
    list.p.driver->Frame();
    const size_t built = list.viewer->storyItems.size();
    // Makes sure "s50" is still waiting; if it were built already, the next calls would test
    // something else.
    ASSERT_LT(built, 50u);
    // With false, the call only refreshes a tile that is already shown, so a waiting story stays
    // waiting.
    EXPECT_EQ(list.viewer->UpdateStoryItem("s50", false), nullptr) << "nothing shown to refresh";
    EXPECT_EQ(list.viewer->storyItems.size(), built);
    StoryItem* tile = list.viewer->UpdateStoryItem("s50", true);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->StoryID, "s50");
    // Only "s50" leaves the queue, not the stories before it. With 6 tiles built, 94 wait before
    // the call and 93 after it.
    EXPECT_EQ(list.viewer->waitingCount(), 100 - built - 1);
    list.scroll->SetNormalizedPosition({1, 0});
    list.p.driver->Frame();
    // A multiset keeps repeats, so a second tile for "s50" would show as a count of 2 and a total
    // of 101.
    std::multiset<std::string> ids;
    for (const auto& t : list.viewer->storyItems) ids.insert(t->StoryID);
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.count("s50"), 1u);
    // Clear forgets the waiting tiles with the built ones.
    list.viewer->Clear();
    EXPECT_EQ(list.viewer->waitingCount(), 0u);
    // A further frame shows that the emptied view is not filled again from stories left in the
    // queue.
    list.p.driver->Frame();
    EXPECT_TRUE(list.viewer->storyItems.empty());
}

TEST(LongList, HiddenTilesTakeNoPlaceSoTheViewStillFills) {
    LongList list(390, false);
    std::vector<DocumentMap> stories;
    // The last argument is the publish flag: it is false for "s0" to "s9" and true for the other
    // thirty.
    for (int i = 0; i < 40; ++i)
        stories.push_back(TileScene::Story("s" + std::to_string(i), 1, Value(i >= 10)));
    list.viewer->SetData("t", "d", stories, list.Recorder());
    // A tile hides only once it is filled, and that frees room for more, so filling the view can
    // take several rounds.
    list.p.driver->Frames(3);
    size_t shown = 0;
    for (const auto& tile : list.viewer->storyItems) shown += tile->object().activeSelf();
    // 1.5 * 390 / 110 = 5.3, so 6 tiles must show. With the ten hidden ones ahead of them, the
    // viewer has to build at least 16.
    EXPECT_EQ(shown, static_cast<size_t>(std::ceil(1.5f * 390 / (kTile + kGap))))
        << "ten unpublished tiles hid themselves; the shown ones still reach past the view";
}

}  // namespace
}  // namespace kavlo
