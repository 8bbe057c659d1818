/*
 * Builds the whole app scene with BuildAppScene on a test platform and checks how its parts are
 * connected. The first test walks from the screens to their viewers and from each viewer to its
 * tile template, and it loads the scene only at its end, so what it sees is the builder's work and
 * not that of start-up code. The second test clones one tile template and checks that the copy's
 * references and button lead to the copy. Both tests drain the task queue before the platform goes
 * away.
 */
#include <gtest/gtest.h>

#include "app/scene/AppRun.h"
#include "app/ui/ImageFade.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/SplashScreen.h"
#include "app/ui/UpdatePopup.h"
#include "app/util/AutoScroll.h"
#include "app/util/InsideRectEvent.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"

namespace kavlo {
namespace {

// Every field the screens read is wired, before anything runs.
TEST(AppScene, EveryFieldOfTheScreensIsWired) {
    // The platform owns the scene that the app is built into, so it comes first and, as a local
    // declared earlier, is destroyed after the app.
    test::AppPlatform p;
    AppScene app = BuildAppScene(*p.scene);

    Screens& screens = *app.screens;
    EXPECT_TRUE(screens.splash && screens.homeScreen && screens.storyCoverScreen &&
                screens.readingScreen && screens.profileScreen && screens.libraryScreen &&
                screens.splashScreen && screens.UpdatePopup);
    EXPECT_EQ(&screens.splashScreen->object(), screens.splash.get()) << "one overlay";
    EXPECT_EQ(app.splashFade->delay, 3);
    EXPECT_EQ(app.splashFade->duration, 2);
    EXPECT_EQ(&app.splashFade->img->object(), screens.splash.get());
    // An ASSERT, because the next line dereferences the component; a missing one has to end the
    // test here.
    ASSERT_TRUE(screens.UpdatePopup->GetComponent<UpdatePopup>());
    EXPECT_TRUE(screens.UpdatePopup->GetComponent<UpdatePopup>()->versionText);
    EXPECT_EQ(app.appManager->ratingTemplate.get(), app.ratePopupTemplate);
    // An object can be active itself and still be off because a parent is inactive. The templates
    // rely on this: a copy placed under an active parent, or under none, shows without a SetActive
    // call. The higher sorting order puts the prompts in front of the splash.
    for (SceneObject* prompt : {app.updatePopupTemplate, app.ratePopupTemplate}) {
        EXPECT_TRUE(prompt->activeSelf()) << "a clone is on screen at once";
        EXPECT_FALSE(prompt->activeInHierarchy()) << "the template itself is not";
        EXPECT_GT(prompt->GetComponent<Canvas>()->sortingOrder,
                  screens.splash->GetComponent<Canvas>()->sortingOrder);
    }

    HomeScreen& home = *app.homeScreen;
    EXPECT_TRUE(home.sliderViewer && home.storyListViewer && home.gridListViewer &&
                home.myStoryListViewer && home.horizontalScroll && home.parentContent &&
                home.pagePoint && home.pagenationParent && home.rateBtn);
    EXPECT_EQ(home.sliderViewer->object().parent(), home.parentContent.get());
    EXPECT_FALSE(home.horizontalScroll->enabled()) << "off until the slider's tiles exist";
    EXPECT_TRUE(home.horizontalScroll->object().GetComponent<InfiniteScroll>());
    EXPECT_EQ(home.horizontalScroll->object().GetComponent<AutoScroll>()->hss.get(),
              home.horizontalScroll.get());
    EXPECT_EQ(home.horizontalScroll->pagination.get(), home.pagenationParent.get());
    EXPECT_TRUE(app.libraryScreen->storyListViewer);
    EXPECT_TRUE(app.profileScreen->wishlistViewer && app.profileScreen->readingListViewer &&
                app.profileScreen->emptyMessage);

    // One row per story list. The shape is the icon type its tiles must carry, and `titled` says
    // whether the title and detail texts are wired; only the slider has neither.
    struct List {
        const char* name;
        StoryListViewer* viewer;
        IconType shape;
        bool titled;
    };
    const List lists[] = {
        {"slider", home.sliderViewer.get(), IconType::LANDSCAPE_ICON, false},
        {"list", home.storyListViewer.get(), IconType::PORTRAIT_ICON, true},
        {"grid", home.gridListViewer.get(), IconType::ICON, true},
        {"continue", home.myStoryListViewer.get(), IconType::PORTRAIT_ICON, true},
        {"library", app.libraryScreen->storyListViewer.get(), IconType::PORTRAIT_ICON, true},
        {"liked", app.profileScreen->wishlistViewer.get(), IconType::PORTRAIT_ICON, true},
        {"reading", app.profileScreen->readingListViewer.get(), IconType::PORTRAIT_ICON, true},
    };
    // Each list passes the same checks, and the name in the messages tells which one failed. The
    // ASSERTs stand before dereferences, so a missing template or component stops the test instead
    // of crashing it.
    for (const List& l : lists) {
        StoryListViewer& v = *l.viewer;
        EXPECT_EQ(static_cast<bool>(v.titleText), l.titled) << l.name;
        EXPECT_EQ(static_cast<bool>(v.detailText), l.titled) << l.name;
        ASSERT_TRUE(v.storyItem && v.parentContent) << l.name;
        EXPECT_FALSE(v.storyItem->activeSelf()) << l.name << ": the template stays hidden";
        auto* tile = v.storyItem->GetComponent<StoryItem>();
        ASSERT_NE(tile, nullptr) << l.name;
        EXPECT_EQ(tile->iconType, l.shape) << l.name;
        EXPECT_TRUE(tile->viewsText && tile->iconImage && tile->nameText && tile->progressbar)
            << l.name;
        // Only portrait tiles have an episode count text; on the other shapes the reference stays
        // empty, so code that fills a tile has to test it first.
        EXPECT_EQ(static_cast<bool>(tile->episodeCountText), l.shape == IconType::PORTRAIT_ICON)
            << l.name;
        EXPECT_EQ(tile->progressbar->type, Image::Type::Filled) << l.name;
        // The bar needs a parent other than the tile itself: if that parent is switched off to
        // hide the bar, the rest of the tile must stay on screen.
        EXPECT_NE(tile->progressbar->object().parent(), &tile->object())
            << l.name << ": in a panel";
        EXPECT_TRUE(tile->object().GetComponent<Button>()->onClick.HasListeners()) << l.name;
        auto* watcher = tile->object().GetComponent<InsideRectEvent>();
        ASSERT_NE(watcher, nullptr) << l.name;
        EXPECT_TRUE(watcher->onInsideAction.HasListeners()) << l.name;
        EXPECT_FALSE(watcher->overlaped) << l.name << ": found by the name \"View\" when it starts";
    }

    // The one object named "View" is the visible area below the home screen's top bar.
    p.scene->Load();
    EXPECT_EQ(p.scene->Find("View"), app.view);
    // Runs whatever loading has queued while the app and the platform still exist.
    p.tasks.RunUntilIdle();
}

// A clone of a tile template is wired to its own parts.
TEST(AppScene, ATileCloneIsWiredToItsOwnWidgets) {
    test::AppPlatform p;
    AppScene app = BuildAppScene(*p.scene);
    StoryListViewer& list = *app.homeScreen->storyListViewer;
    // Cloning has to redirect references that point inside the template to the matching parts of
    // the copy. Otherwise each tile of a list would write its name and progress into the hidden
    // template.
    SceneObject& clone = p.scene->Clone(*list.storyItem, list.parentContent.get());
    auto* tile = clone.GetComponent<StoryItem>();
    EXPECT_TRUE(tile->nameText->object().IsDescendantOf(clone));
    EXPECT_TRUE(tile->progressbar->object().IsDescendantOf(clone));
    int selected = 0;
    // Adds 1 only when the reported item is the clone's own. A sum of 1 therefore shows both that
    // the handler ran and that it was not given the template.
    tile->onSelectStory = [&](StoryItem* item) { selected += item == tile; };
    // The tile needs a document before its button reports anything, and one with just an
    // identifier is enough.
    tile->SetData(DocumentMap{{"id", Value("x")}});
    clone.GetComponent<Button>()->onClick.Invoke();
    EXPECT_EQ(selected, 1) << "the clone's button selects the clone";
    p.tasks.RunUntilIdle();
}

}  // namespace
}  // namespace kavlo
