/*
 * Drives the whole app with key presses and checks where the focus goes, what scrolls and which
 * layer closes. Each test fills the catalogue and settings first and then starts the app, because
 * the screens are built from that data at the start. After that, keys go in one at a time with a
 * frame after each, and the result is read from the navigator, from the scene's objects or from
 * pixels of a drawing. Pixel checks read the latest drawing, so a Draw has to come before them.
 */
#include <gtest/gtest.h>

#include "app/desktop/DesktopRun.h"
#include "app/ui/AdOverlay.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/RatePopup.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/ui/UpdatePopup.h"
#include "app/util/Convert.h"
#include "platform/ui/ScrollRect.h"

namespace kavlo {
namespace {

using test::DesktopRun;
using test::Near;
using test::ReadingRun;

// The focus ring's colour as 0xRRGGBB. Near splits it into 194, 65 and 12 and lets each channel
// differ by up to 24, so smoothed edges still match.
constexpr uint32_t kAccent = 0xC2410C;

// Switches the three advert settings off, so that no advert covers the screen a key is meant for.
// The rewarded video test builds its own settings instead.
DocumentMap QuietSettings() {
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

// Eight stories in one home list, and three more lists below it so that the screen scrolls.
void Catalogue(DesktopRun& run) {
    // The same eight ids go into every section, so a tile's StoryID alone does not tell which list
    // it stands in.
    std::vector<std::string> ids;
    for (int i = 1; i <= 8; ++i) {
        ids.push_back("s" + std::to_string(i));
        run.catalogue.Story(ids.back());
    }
    run.catalogue.Section("new", Value(int64_t{1}), ids);
    run.catalogue.Section("more", Value(int64_t{2}), ids);
    run.catalogue.Section("again", Value(int64_t{3}), ids);
    run.catalogue.Section("last", Value(int64_t{4}), ids);
    run.catalogue.Section("grid", Value(int64_t{5}), ids, Value("grid"));
}

// Gives null both when nothing is focused and when the focus is on something other than a story
// tile, such as a bar button. Callers assert on the result before they read StoryID.
StoryItem* FocusedTile(DesktopRun& run) {
    SceneObject* focused = run.keyboard().Focused();
    return focused ? focused->GetComponent<StoryItem>() : nullptr;
}

TEST(Keyboard, TabMovesAVisibleFocusThroughTheTilesAndEnterOpensTheFocusedStory) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    Catalogue(run);
    run.Start();
    EXPECT_EQ(run.keyboard().Focused(), nullptr) << "no focus before a key";

    // The bar's buttons come first (Search, Library, Profile), then the tiles in scene order.
    run.Press(Key::Tab);
    ASSERT_NE(run.keyboard().Focused(), nullptr);
    EXPECT_EQ(run.keyboard().Focused(), &run.app.homeSearchButton->object());
    run.Press(Key::Tab);
    EXPECT_EQ(run.keyboard().Focused(), &run.app.libraryButton->object());
    // Two presses: the first lands on Profile, the second leaves the bar for the first tile.
    run.Press(Key::Tab, 2);
    StoryItem* tile = FocusedTile(run);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->StoryID, "s1");
    run.Settle();
    for (float scale : {1.0f, 2.0f}) {
        run.Draw("focus-ring", scale);
        // In canvas points, not pixels. PixelAt multiplies by the scale of the last drawing, so
        // the same offsets hold at 1x and 2x.
        const Vector2 at = DesktopRun::TopLeft(tile->object());
        const float height = ui::RectOf(tile->object()).rect().height;
        // The ring's left edge lies 3 points outside the tile, 3 points wide.
        EXPECT_TRUE(Near(run.PixelAt(at.x - 1.5f, at.y + height / 2), kAccent)) << scale;
        // The ring covers x - 3 to x, so 1.5 hits its middle and 8 lies 5 points clear of it. This
        // second look proves that the accent is a thin ring and not a coloured area around the
        // tile.
        EXPECT_FALSE(Near(run.PixelAt(at.x - 8, at.y + height / 2), kAccent)) << scale;
    }

    // Shift+Tab goes back; Tab past the list's edge scrolls the list to show the focused tile.
    run.Press(Key::BackTab);
    EXPECT_EQ(run.keyboard().Focused(), &run.app.profileButton->object());
    // Counted from Profile: s1, s2, s3, s4, s5.
    run.Press(Key::Tab, 5);
    tile = FocusedTile(run);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->StoryID, "s5");
    auto* list = tile->object().GetComponentInParent<ScrollRect>();
    const Rect view = list->ViewportRect()->WorldRect();
    const Rect shown = ui::RectOf(tile->object()).WorldRect();
    // Only the left and right edges matter, as the list scrolls sideways. Half a point is left for
    // rounding.
    EXPECT_GE(shown.x, view.x - 0.5f);
    EXPECT_LE(shown.xMax(), view.xMax() + 0.5f);

    // Enter opens it, through the same steps as a tap.
    run.Press(Key::Enter);
    EXPECT_TRUE(run.cover().object().activeSelf());
    EXPECT_EQ(Convert::ToString(run.cover().currentStory.At("id")), "s5");
    EXPECT_FALSE(run.home().object().activeSelf());
    EXPECT_EQ(run.keyboard().Focused(), nullptr) << "the focus stays with the home screen";
    run.Draw("enter-opens-cover", 1);
    run.Press(Key::Escape);
    EXPECT_TRUE(run.home().object().activeSelf());
}

TEST(Keyboard, TabReachesEveryTileOfAListWhoseTilesAreBuiltAsTheyScrollIn) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    Catalogue(run);
    run.Start();
    StoryListViewer& first = *run.home().list.at(0)->GetComponent<StoryListViewer>();
    // Without this precondition the walk below would prove nothing: Tab has to reach tiles that do
    // not exist when it starts.
    ASSERT_LT(first.storyItems.size(), 8u) << "the list's far tiles are not built yet";
    // Three bar buttons, then s1.
    run.Press(Key::Tab, 4);
    std::vector<std::string> ids;
    // The tile is read before the key is pressed, so the eighth press happens with s8 already
    // noted and carries the focus out of the list.
    for (int i = 0; i < 8; ++i) {
        StoryItem* tile = FocusedTile(run);
        ASSERT_NE(tile, nullptr) << i;
        ids.push_back(tile->StoryID);
        run.Press(Key::Tab);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}));
    StoryItem* next = FocusedTile(run);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->StoryID, "s1");
    // Both lists begin with s1, so only the ancestor tells a move to the next list from a jump
    // back to the start of this one.
    EXPECT_TRUE(next->object().IsDescendantOf(*run.home().list.at(1))) << "then the next list";
}

TEST(Keyboard, ArrowsPagesHomeAndEndScrollTheBrowsingScreensAndTheWheelMovesListsSideways) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    Catalogue(run);
    run.Start();
    auto* scroll = run.home().parentContent->GetComponentInParent<ScrollRect>();
    ASSERT_NE(scroll, nullptr);
    // The content's offset, which grows as the page scrolls down.
    const auto top = [&] { return ui::RectOf(*run.home().parentContent).anchoredPosition.y; };
    const float start = top();
    run.Press(Key::Down);
    EXPECT_FLOAT_EQ(top() - start, 40);
    run.Press(Key::Up);
    EXPECT_FLOAT_EQ(top(), start);
    run.Press(Key::PageDown);
    EXPECT_GT(top() - start, 600);
    run.Press(Key::End);
    // The normalized position runs from 1 at the top to 0 at the bottom.
    EXPECT_NEAR(scroll->normalizedPosition().y, 0, 1e-3);
    run.Press(Key::Home);
    EXPECT_NEAR(scroll->normalizedPosition().y, 1, 1e-3);

    // The same keys on the library, which lies over the home screen: only the library moves.
    run.app.libraryButton->Click();
    run.Settle();
    run.Frames(10);
    // Home has just put the page at its top, so an End that leaked through the library would move
    // it visibly.
    const float homeAt = top();
    run.Press(Key::End);
    EXPECT_FLOAT_EQ(top(), homeAt);

    // A sideways wheel over a list moves that list, not the page.
    run.Press(Key::Escape);
    StoryListViewer& first = *run.home().list.at(0)->GetComponent<StoryListViewer>();
    RectTransform& strip = ui::RectOf(*first.parentContent);
    const float x = strip.anchoredPosition.x;
    // Two notches at 40 points each shift the strip by 80 to the left.
    ASSERT_TRUE(run.pointer.WheelSideways(ui::CenterOf(first.storyItems[0]->object()), -2));
    EXPECT_FLOAT_EQ(strip.anchoredPosition.x, x - 80);
    EXPECT_FLOAT_EQ(top(), homeAt);
}

// What one Escape leaves on screen.
struct EscapeStep {
    const char* after;
    bool adShown;
    bool promptShown;
    // Tells whether the screen is active, not whether it is on top: under the advert both adShown
    // and readingShown are true.
    bool readingShown;
    bool coverShown;
};

// Uses EXPECT throughout, so one wrong step reports all of its differences, and the trace names
// the step.
void ExpectStep(DesktopRun& run, const EscapeStep& step) {
    SCOPED_TRACE(step.after);
    EXPECT_EQ(run.ads->Showing().has_value(), step.adShown);
    EXPECT_EQ(!run.p.scene->FindObjectsOfType<RatePopup>().empty(), step.promptShown);
    EXPECT_EQ(run.reading().object().activeSelf(), step.readingShown);
    EXPECT_EQ(run.cover().object().activeSelf(), step.coverShown);
}

TEST(Keyboard, EscapeClosesTheTopMostOverlayFirstAndNothingBehindReacts) {
    {
        SCOPED_TRACE("a rewarded video over the episode it opened");
        DesktopRun run(DevicePlatform::Desktop, test::QuickAds());
        // Only the advert on the way back is off, so the last Escape leads straight to the cover
        // while the episode's own video can still play.
        run.catalogue.Settings(DocumentMap{{"showAdOnBackFromReading", Value(false)}});
        run.Start();
        run.Seconds(1.5f);
        DocumentMap story = ReadingRun::StoryMap("s", 1);
        ReadingRun::EpisodeOf(story, 0).Set("ad", Value(true));
        run.PutCachedPdf(run.EpisodeFile("s", 1), 3);
        run.cover().SetData(story);
        run.cover().episodeItems[0]->OnSelect();
        // A single frame, so that the next check sees the video just begun.
        run.Frames(1);
        ExpectStep(run, {"the video starts", true, false, true, false});
        run.Draw("escape-over-advert", 1);
        // Too early to close the video, this key must be swallowed and not passed on to the
        // episode behind it.
        run.Press(Key::Escape);
        ExpectStep(run, {"Escape before the video may be closed", true, false, true, false});
        run.Seconds(1.5f);
        run.Press(Key::Escape);
        ExpectStep(run, {"Escape once it may be closed", false, false, true, false});
        EXPECT_EQ(run.user().GetStory("s"), nullptr) << "nothing saved by the advert's Escape";
        run.Press(Key::Escape);
        ExpectStep(run, {"Escape on the episode", false, false, false, true});
    }
    {
        SCOPED_TRACE("the rating prompt over the cover");
        DesktopRun run;
        DocumentMap settings = QuietSettings();
        settings.Set("rating_button", Value(true));
        run.catalogue.Settings(settings);
        run.Start();
        const DocumentMap story = ReadingRun::StoryMap("s", 1);
        // With a single page the episode opens on its last page, and going back from there brings
        // up the prompt.
        run.PutCachedPdf(run.EpisodeFile("s", 1), 1);
        run.OpenRow(story, 0);
        run.reading().Back();
        run.Settle();
        ExpectStep(run, {"back from the last page", false, true, false, true});
        run.Draw("escape-over-prompt", 1);
        run.Press(Key::Tab);
        EXPECT_NE(run.keyboard().Focused(), nullptr);
        EXPECT_NE(run.keyboard().Focused()->GetComponentInParent<RatePopup>(), nullptr)
            << "Tab stays in the prompt";
        run.Press(Key::Escape);
        ExpectStep(run, {"Escape on the prompt is Later", false, false, false, true});
        run.Press(Key::Escape);
        ExpectStep(run, {"Escape on the cover", false, false, false, false});
        EXPECT_TRUE(run.home().object().activeSelf());
    }
}

// The update prompt on the desktop closes with Escape as with its close button; then Escape
// reaches the screen below again.
TEST(Keyboard, EscapeClosesTheUpdatePromptOnTheDesktop) {
    DesktopRun run;
    DocumentMap settings = QuietSettings();
    settings.Set("android_version_code", Value(int64_t{999999}));
    settings.Set("android_version", Value("99.0"));
    run.catalogue.Settings(settings);
    run.Start();
    run.Settle();
    // Looks the prompt up afresh at each call, since closing it may destroy the object. A
    // destroyed root can still be listed, hence the IsAlive test.
    const auto prompt = [&]() -> SceneObject* {
        for (SceneObject* root : run.p.scene->roots())
            if (root->IsAlive() && root->activeSelf() && root->GetComponent<UpdatePopup>())
                return root;
        return nullptr;
    };
    ASSERT_NE(prompt(), nullptr) << "a newer version is announced";
    EXPECT_EQ(run.keyboard().TopLayer(), prompt());
    run.Press(Key::Escape);
    run.Frames(1);
    EXPECT_EQ(prompt(), nullptr) << "Escape closes it";
    EXPECT_EQ(run.keyboard().TopLayer(), &run.home().object());
}

TEST(Keyboard, TheHelpListsTheKeysAndClosesWithEscapeLeavingTheScreenAsItWas) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    Catalogue(run);
    run.Start();
    // The overlay is switched on and off rather than destroyed, so this reference stays good after
    // it closes.
    SceneObject& help = *run.keyboard().helpOverlay;
    run.Press(Key::Help);
    ASSERT_TRUE(help.activeSelf());
    EXPECT_EQ(run.keyboard().TopLayer(), &help);
    run.Draw("key-help", 1);
    run.Draw("key-help", 2);
    const float at = ui::RectOf(*run.home().parentContent).anchoredPosition.y;
    run.Press(Key::End);
    EXPECT_FLOAT_EQ(ui::RectOf(*run.home().parentContent).anchoredPosition.y, at)
        << "the home screen does not scroll under the help";
    run.Press(Key::Escape);
    EXPECT_FALSE(help.activeSelf());
    EXPECT_TRUE(run.home().object().activeSelf());
    run.Press(Key::Help);
    run.Press(Key::Help);
    EXPECT_FALSE(help.activeSelf()) << "F1 again hides it";
}

// On the reading screen Tab goes in reading order: the top bar, the colour swatches under it once
// the panel is open, then the bottom row from the left; the ring takes the pill's round shape.
TEST(Keyboard, TabOnTheReadingScreenGoesInReadingOrderAndTheRingIsShapedLikeTheControl) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    run.PutCachedPdf(run.EpisodeFile("s", 1), 3);
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    run.Frames(2);
    // Notes the name focused after each Tab. A lost focus gives an empty name, which shows up as a
    // mismatch in the list instead of a crash.
    const auto walk = [&](int presses) {
        std::vector<std::string> names;
        for (int i = 0; i < presses; ++i) {
            run.Press(Key::Tab);
            names.push_back(run.keyboard().Focused() ? run.keyboard().Focused()->name() : "");
        }
        return names;
    };
    const std::vector<std::string> bar = {"BackButton",   "HscrollToggle",  "ContentsButton",
                                          "SearchButton", "BookmarkButton", "ColorsButton"};
    const std::vector<std::string> bottom = {"ZoomOutButton", "ZoomInButton", "FitWidthButton",
                                             "FitPageButton", "ShareButton"};
    std::vector<std::string> expected = bar;
    expected.insert(expected.end(), bottom.begin(), bottom.end());
    // Six in the bar and five below make 11, ending on ShareButton.
    EXPECT_EQ(walk(11), expected);

    run.Press(Key::Tab, 6);  // round again to "Colours"
    ASSERT_EQ(run.keyboard().Focused()->name(), "ColorsButton");
    run.Press(Key::Enter);
    ASSERT_TRUE(run.reading().colorPallete->activeSelf());
    expected = {"Paper", "Night", "Dusk", "Forest"};
    expected.insert(expected.end(), bottom.begin(), bottom.end());
    // Four swatches and five buttons make 9, so the focus is on ShareButton again and one more Tab
    // wraps to BackButton.
    EXPECT_EQ(walk(9), expected) << "the swatches come right after the bar";

    // The ring around the round "Back" pill is round too, 3 points outside it.
    run.Press(Key::Tab, 1);
    ASSERT_EQ(run.keyboard().Focused()->name(), "BackButton");
    run.Frames(1);
    const auto& ring = *run.keyboard().focusRing->object().GetComponent<Image>();
    const float pillCorner = run.keyboard().Focused()->GetComponent<Image>()->cornerRadius;
    ASSERT_GT(pillCorner, 0);
    // Adding the 3 point gap to the radius keeps both curves around the same centre.
    EXPECT_FLOAT_EQ(ring.cornerRadius, pillCorner + 3);
    run.Draw("focus-ring-pill", 2);
    const Vector2 at = DesktopRun::TopLeft(*run.keyboard().Focused());
    const float height = ui::RectOf(*run.keyboard().Focused()).rect().height;
    EXPECT_TRUE(Near(run.PixelAt(at.x - 1.5f, at.y + height / 2), kAccent)) << "the ring's side";
    // A square ring 3 points wide would cover this point. A round one misses it: with a corner of
    // 20 the point lies about 31.8 from the curve's centre, while the ring ends at 23.
    EXPECT_FALSE(Near(run.PixelAt(at.x - 2.5f, at.y - 2.5f), kAccent)) << "no square corner";
}

}  // namespace
}  // namespace kavlo
