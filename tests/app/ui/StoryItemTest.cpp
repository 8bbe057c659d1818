/*
 * Checks one list tile at a time in the small scene of TileScene: its bar, panels, texts, picture,
 * visibility and the calls it makes when selected. A test first puts the profile, the settings or
 * the pending id in place and then fills the tile, which reads them as it takes its document. The
 * template's texts and panel states serve as markers, so an expected "count" or "views" means that
 * the tile left that text alone. Tiles that report themselves selected during a fill are gathered
 * in the fixture's list.
 */
#include <gtest/gtest.h>

#include "app/classes/ReaderProfile.h"
#include "app/ui/StoryItem.h"
#include "app/ui/TileFixture.h"
#include "platform/ui/RectTransform.h"

namespace kavlo {
namespace {

using test::TileScene;

TEST(StoryItem, ProgressBarIsTheStoryProgressOverItsEpisodes) {
    struct Case {
        float progress;
        int episodes;
        float fill;
        bool panel;
    };
    // 2.5 / 10 gives 0.25. 0.05 / 10 still sets the fill to 0.005 but is too little to show the
    // panel. 12 / 10 is cut to 1, and a story without episodes gets 0 instead of a division by
    // zero.
    for (const Case c : {Case{2.5f, 10, 0.25f, true}, Case{0.05f, 10, 0.005f, false},
                         Case{12, 10, 1.0f, true}, Case{3, 0, 0, false}, Case{0, 4, 0, false}}) {
        // Each case needs its own scene: Progress appends a record, so a shared profile would
        // collect several for s1.
        TileScene t;
        t.Progress("s1", c.progress);
        StoryItem* tile = t.Fill(TileScene::Story("s1", c.episodes));
        EXPECT_FLOAT_EQ(tile->progressbar->fillAmount(), c.fill) << c.progress << "/" << c.episodes;
        // The template's progress panel starts out shown, so a hidden one was hidden by the fill.
        EXPECT_EQ(TileScene::PanelShown(tile->progressbar.get()), c.panel) << c.progress;
    }
}

TEST(StoryItem, NameAndCountPanelsFollowTheSettingsOnPortraitTilesOnly) {
    struct Case {
        IconType shape;
        bool showName;
        bool showCount;
        bool namePanel;   // the template shows it
        bool countPanel;  // the template hides it
        // "count" is the template's text and means that no number was written, as in the third
        // row, where the setting is off.
        const char* countText;
    };
    // In the last two rows both settings ask for the opposite of what the template shows, and the
    // panels still keep the template's state: only portrait tiles follow the settings.
    const Case cases[] = {
        {IconType::PORTRAIT_ICON, false, false, false, false, "count"},
        {IconType::PORTRAIT_ICON, true, true, true, true, "0 Episodes"},
        {IconType::PORTRAIT_ICON, true, false, true, false, "count"},
        {IconType::LANDSCAPE_ICON, false, true, true, false, "count"},
        {IconType::ICON, false, true, true, false, "count"},
    };
    for (const Case& c : cases) {
        TileScene t(c.shape);
        t.app->settings = DocumentMap{{"showStoryName", Value(c.showName)},
                                      {"showEpisodeCount", Value(c.showCount)}};
        StoryItem* tile = t.Fill(TileScene::Story("s1", 0));
        const int shape = static_cast<int>(c.shape);
        EXPECT_EQ(tile->nameText->text, "Story s1") << shape;
        EXPECT_EQ(TileScene::PanelShown(tile->nameText.get()), c.namePanel) << shape;
        EXPECT_EQ(TileScene::PanelShown(tile->episodeCountText.get()), c.countPanel) << shape;
        EXPECT_EQ(tile->episodeCountText->text, c.countText) << shape;
    }
    TileScene t;
    t.app->settings = DocumentMap{{"showEpisodeCount", Value(true)}};
    EXPECT_EQ(t.Fill(TileScene::Story("s1", 12))->episodeCountText->text, "12 Episodes");
    // The word after the number is fixed, with no singular form.
    EXPECT_EQ(t.Fill(TileScene::Story("s2", 1))->episodeCountText->text, "1 Episodes");

    // With the count text left unset, the fill has to skip it even though the setting asks for it,
    // and still go on to the bar.
    TileScene unwired(IconType::PORTRAIT_ICON, /*wireCount=*/false);
    unwired.app->settings = DocumentMap{{"showEpisodeCount", Value(true)}};
    StoryItem* tile = unwired.Fill(TileScene::Story("s1", 3));
    EXPECT_FALSE(tile->episodeCountText);
    EXPECT_FLOAT_EQ(tile->progressbar->fillAmount(), 0);
}

TEST(StoryItem, ViewCountIsShortenedAndAnUnreadableOneKeepsTheTemplateText) {
    struct Case {
        Value views;
        const char* shown;
    };
    // 1500 / 1000 is shown as 1.5K, and a number held as text is read like a number. 2^40 =
    // 1,099,511,627,776 is far beyond a 32-bit int and counts as unreadable, just like "many".
    for (const Case& c : {Case{Value(int64_t{999}), "999"}, Case{Value(int64_t{1500}), "1.5K"},
                          Case{Value("2000"), "2K"}, Case{Value("many"), "views"},
                          Case{Value(int64_t{1} << 40), "views"}}) {
        TileScene t;
        // Has to exist before the fill, which is when the error is logged.
        LogRecorder log;
        DocumentMap story = TileScene::Story("s1", 2);
        story.Set("views", c.views);
        StoryItem* tile = t.Fill(story);
        EXPECT_EQ(tile->viewsText->text, c.shown);
        EXPECT_EQ(log.Count(LogLevel::Error), std::string(c.shown) == "views" ? 1u : 0u);
        EXPECT_EQ(tile->nameText->text, "Story s1") << "the fill goes on";
    }
}

TEST(StoryItem, AnUnpublishedStoryHidesItsTileForGoodAndNeverOpens) {
    TileScene t;
    // The pending id matches the story, so only its publish state can keep the tile from being
    // opened.
    NotificationManager::storyID = "s1";
    StoryItem* hidden = t.Fill(TileScene::Story("s1", 2, Value(false)));
    EXPECT_FALSE(hidden->object().activeSelf()) << "the viewer's activation keeps it hidden";
    EXPECT_TRUE(hidden->hiddenAsUnpublished());
    EXPECT_TRUE(t.selected.empty());
    // A few frames more, in case something activates the tile later than the fill.
    t.p.driver->Frames(3);
    EXPECT_FALSE(hidden->object().activeSelf());

    // An empty Value makes Story leave the "publish" key out. Showing a tile needs only the
    // absence of a false, while opening it needs an explicit true.
    StoryItem* undecided = t.Fill(TileScene::Story("s1", 2, Value()));
    EXPECT_TRUE(undecided->object().activeSelf()) << "no \"publish\" counts as published";
    EXPECT_TRUE(t.selected.empty()) << "but is not opened";

    StoryItem* published = t.Fill(TileScene::Story("s1", 2, Value(true)));
    ASSERT_EQ(t.selected.size(), 1u);
    EXPECT_EQ(t.selected[0], published);
    EXPECT_EQ(NotificationManager::storyID, "s1") << "the tile does not clear the pending id";

    NotificationManager::storyID = "";
    t.Fill(TileScene::Story("s2", 2));
    EXPECT_EQ(t.selected.size(), 1u);
}

TEST(StoryItem, PictureIsRequestedOnceAtTheFirstMomentTheTileIsFilledAndSeen) {
    {
        TileScene t;
        StoryItem* tile = t.Fill(TileScene::Story("s1", 2));
        EXPECT_TRUE(t.pictures.images->requested().empty()) << "not seen yet";
        // Called directly in place of the watcher, so no time has to pass.
        tile->OnVisible();
        EXPECT_EQ(t.pictures.images->requested(), std::vector<std::string>{"gs://pics/s1-p.png"});
        EXPECT_TRUE(tile->isImageLoaded);
        tile->OnVisible();
        // Both being seen and being filled can start the request, so each has to respect
        // isImageLoaded.
        tile->SetData(TileScene::Story("s1", 2));
        EXPECT_EQ(t.pictures.images->requested().size(), 1u) << "at most once per tile";
    }  // its app (and its managers) end before the next starts

    // A landscape tile of a story that only has a portrait picture shows none.
    TileScene landscape(IconType::LANDSCAPE_ICON);
    StoryItem* wide = landscape.Fill(TileScene::Story("s1", 2));
    wide->OnVisible();
    EXPECT_TRUE(landscape.pictures.images->requested().empty());
    // The flag stays false when there was no picture to ask for; that is what lets the next fill
    // try again. The tile has been seen already, so SetData alone then sends the request.
    EXPECT_FALSE(wide->isImageLoaded);
    DocumentMap withWide = TileScene::Story("s1", 2);
    withWide.Set("landscape_icon", Value("gs://pics/s1-l.png"));
    wide->SetData(withWide);
    EXPECT_EQ(landscape.pictures.images->requested(),
              std::vector<std::string>{"gs://pics/s1-l.png"})
        << "a later fill with the key still loads it";
}

TEST(StoryItem, TheOverlapWatcherAgainstViewMakesTheTileSeen) {
    TileScene t;
    StoryItem* near = t.Fill(TileScene::Story("s1", 2));
    StoryItem* far = t.Fill(TileScene::Story("s2", 2));
    // The row puts the second tile at x = 110, right of the visible area (x 0 to 100).
    t.p.driver->Advance(0.3f);
    EXPECT_TRUE(t.pictures.images->requested().empty()) << "the first test comes after 0.5 s";
    // 0.3 + 0.4 = 0.7 s, which is past the first test at 0.5 s.
    t.p.driver->Advance(0.4f);
    EXPECT_TRUE(near->isVisible);
    EXPECT_FALSE(far->isVisible);
    EXPECT_EQ(t.pictures.images->requested(), std::vector<std::string>{"gs://pics/s1-p.png"});
    // The second tile moves from x = 110 to 0 and into the view; the first moves to -110 and ends
    // at -10, outside it.
    ui::RectOf(*t.content).anchoredPosition =
        ui::RectOf(*t.content).anchoredPosition - Vector2{110, 0};  // the row scrolled by one tile
    t.p.driver->Advance(0.6f);
    EXPECT_TRUE(far->isVisible);
    EXPECT_FALSE(near->object().GetComponent<InsideRectEvent>()->isInside);
    EXPECT_EQ(t.pictures.images->Count("gs://pics/s2-p.png"), 1u);
}

TEST(StoryItem, ButtonReportsTheTileOnlyOnceItsDocumentIsThere) {
    TileScene t;
    // Cloned by hand because Fill would give the tile its document at once. The template is
    // inactive, so the clone has to be activated.
    SceneObject& bare = t.p.scene->Clone(*t.viewer->storyItem, t.content);
    bare.SetActive(true);
    auto* waiting = bare.GetComponent<StoryItem>();
    int calls = 0;
    waiting->onSelectStory = [&](StoryItem*) { ++calls; };
    bare.GetComponent<Button>()->Click();
    EXPECT_EQ(calls, 0) << "no document yet";
    waiting->SetData(TileScene::Story("s1", 1));
    // The click arrives at the clone's own item, so the listener wired in the template is carried
    // over to the copy.
    bare.GetComponent<Button>()->Click();
    EXPECT_EQ(calls, 1);
    // Adds 10 for the right tile and 100 for another. With the one click before, 11 proves a
    // single call with the tile itself; a second call would give 21.
    waiting->onDelete = [&](StoryItem* item) { calls += item == waiting ? 10 : 100; };
    waiting->OnDelete();
    EXPECT_EQ(calls, 11);
}

TEST(StoryItem, UpdateDataRefreshesTheBarAndNeverHidesItsPanel) {
    TileScene t;
    t.Progress("s1", 1);
    StoryItem* tile = t.Fill(TileScene::Story("s1", 4));
    EXPECT_FLOAT_EQ(tile->progressbar->fillAmount(), 0.25f);
    // The tile is not told of this change; it reads the record again in UpdateData.
    ReaderProfile::Of(t.p.scene->context()).Change([](User& user) {
        user.GetStory("s1")->progress = 0;
    });
    tile->UpdateData();
    EXPECT_FLOAT_EQ(tile->progressbar->fillAmount(), 0);
    // A fill with progress 0 would hide this panel, whereas UpdateData sets only the amount.
    EXPECT_TRUE(TileScene::PanelShown(tile->progressbar.get())) << "never hidden here";

    // This document has no "episodes" at all. 0.7 is a marker that shows whether UpdateData wrote
    // to the bar.
    StoryItem* noEpisodes = t.Fill(DocumentMap{{"id", Value("s9")}});
    noEpisodes->progressbar->SetFillAmount(0.7f);
    noEpisodes->UpdateData();
    EXPECT_FLOAT_EQ(noEpisodes->progressbar->fillAmount(), 0.7f) << "left alone";
    EXPECT_FALSE(TileScene::PanelShown(noEpisodes->progressbar.get()));
}

}  // namespace
}  // namespace kavlo
