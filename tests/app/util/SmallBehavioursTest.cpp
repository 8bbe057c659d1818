#include <gtest/gtest.h>

#include <algorithm>

#include "app/util/AutoScroll.h"
#include "app/util/ImageScreenWidth.h"
#include "app/util/InsideRectEvent.h"
#include "app/util/RectTransformExtensions.h"
#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

// A 390 x 200 slider with the given number of empty pages. The pages and the link from autoScroll
// to snap are in place before Load starts the components. The pointers refer to components in
// `scene` and are valid as long as this object lives.
struct Slider {
    Scene scene;
    HorizontalScrollSnap* snap;
    AutoScroll* autoScroll;
    explicit Slider(int pages) {
        auto& canvas = ui::CreateCanvas(scene, "Canvas");
        auto& view = ui::CreateRectAt(scene, "slider", &canvas, 0, 0, 390, 200);
        auto& scroll = view.AddComponent<ScrollRect>();
        auto& content = ui::CreateRect(scene, "content", &view);
        scroll.content = &ui::RectOf(content);
        for (int i = 0; i < pages; ++i) ui::CreateRect(scene, "page", &content);
        snap = &view.AddComponent<HorizontalScrollSnap>();
        autoScroll = &view.AddComponent<AutoScroll>();
        autoScroll->hss = snap;
        scene.Load();
    }
};

TEST(AutoScroll, TurnsToTheNextPageAndWrapsAfterTheLast) {
    struct Case {
        int from;
        int expected;
    };
    // Five pages have the indices 0 to 4, so a turn from 4 must come round to 0, while 2 and 0
    // simply move on by one.
    for (const Case c : {Case{4, 0}, Case{2, 3}, Case{0, 1}}) {
        Slider s(5);
        s.snap->GoToScreen(c.from);
        s.scene.Frame(0.1f);  // Start
        // Stops at the first change of page, so a later turn cannot hide a wrong one. The limit of
        // 40 frames is 4 s, a little more than the countdown of 3 s.
        for (int i = 0; i < 40 && s.snap->CurrentPage() == c.from; ++i) s.scene.Frame(0.1f);
        EXPECT_EQ(s.snap->CurrentPage(), c.expected) << "from " << c.from;
    }
}

TEST(AutoScroll, FirstTurnComesOnTheFirstFrameThatFindsTheCountdownSpent) {
    Slider s(5);
    // 0.25 is exact in binary, so twelve steps take the countdown from 3 to exactly 0. With 0.1
    // rounding could move the turn by a frame.
    const float dt = 0.25f;
    int frame = 0;
    while (s.snap->CurrentPage() == 0 && frame < 100) {
        s.scene.Frame(dt);
        ++frame;
    }
    // Frame 1 starts the countdown at 3 and its first update already counts; frames 1..12 take
    // 12 x 0.25 s off it; frame 13 finds it at 0 and turns the page, 3 s after start.
    EXPECT_EQ(frame, 13);
}

// The scene times of the slider's turns over `seconds`: frames at 60 a second, or only the frames
// an idle window runs (Scene::NextFrameIn).
std::vector<double> Turns(bool idleLoop, double seconds, int* frames = nullptr) {
    // The listener notes the scene time of each change, which makes both ways of running
    // comparable. For 10 seconds the steady loop runs 600 frames; the idle driver decides its own
    // number and returns it.
    Slider s(5);
    std::vector<double> turns;
    s.snap->onPageChanged.AddListener([&](int) { turns.push_back(s.scene.time()); });
    int count = 0;
    if (idleLoop) {
        count = HeadlessDriver::AdvanceAsIdle(s.scene, seconds);
    } else {
        for (; count < seconds * 60; ++count) s.scene.Frame(1.0f / 60);
    }
    if (frames) *frames = count;
    return turns;
}

TEST(AutoScroll, AnIdleWindowTurnsThePagesAtTheSameTimesWithFewerFrames) {
    int idleFrames = 0;
    const auto everyFrame = Turns(false, 10);
    const auto idle = Turns(true, 10, &idleFrames);
    // A countdown of 3 s fits three times into 10 s. The counts must agree before the loop reads
    // both lists by the same index. The allowed difference grows by a frame per turn, to about
    // 3/60 = 0.05 s for the third.
    ASSERT_EQ(everyFrame.size(), 3u);
    ASSERT_EQ(idle.size(), everyFrame.size());
    // Within a frame a turn: at 60 frames a second the float countdown can keep a sliver of time
    // left after 180 frames and turn one frame later.
    for (size_t i = 0; i < idle.size(); ++i)
        EXPECT_NEAR(idle[i], everyFrame[i], (i + 1) / 60.0 + 1e-4) << "turn " << i;
    // Only the page changes animate (under a second each); the countdown between them sleeps.
    EXPECT_LT(idleFrames, 200) << "of 600 at 60 frames a second";
}

TEST(WorldSpaceOverlaps, EdgesCornersAndMirroredRectangles) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    // At the start a spans x from 0 to 100 and b from 100 to 200, so they share an edge without
    // overlapping.
    auto& a = ui::RectOf(ui::CreateRectAt(scene, "a", &canvas, 0, 0, 100, 100));
    auto& b = ui::RectOf(ui::CreateRectAt(scene, "b", &canvas, 100, 0, 100, 100));
    struct Case {
        const char* name;
        Vector2 shift;
        bool expected;
    };
    const Vector2 start = b.anchoredPosition;
    for (const Case c :
         {Case{"shared edge", {0, 0}, false}, Case{"a little inside", {-0.01f, 0}, true},
          Case{"shared corner", {0, -100}, false}, Case{"apart", {50, 0}, false},
          Case{"over each other", {-100, 0}, true}}) {
        // Each shift is added to the starting position, not to the previous one, so the cases do
        // not depend on their order. Positive y points up, so -100 moves b down until only a
        // corner touches.
        b.anchoredPosition = start + c.shift;
        EXPECT_EQ(RectTransformExtensions::WorldSpaceOverlaps(a, b), c.expected) << c.name;
        EXPECT_EQ(RectTransformExtensions::WorldSpaceOverlaps(b, a), c.expected) << c.name;
    }
    // Mirrored: a negative width keeps its negative extent, so the conditions fail.
    b.anchoredPosition = start + Vector2{-100, 0};
    // b now lies exactly over a, a position that counted as overlapping above, so the negative
    // scale alone must change the answer.
    a.localScale = {-1, 1};
    EXPECT_FALSE(RectTransformExtensions::WorldSpaceOverlaps(a, b));
}

TEST(InsideRectEvent, FiresOnceWhenTheOverlapBeginsAndOnceWhenItEnds) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    ui::CreateRectAt(scene, "View", &canvas, 0, 0, 390, 400);
    auto& tile = ui::CreateRectAt(scene, "tile", &canvas, 10, 10, 100, 100);
    auto& watcher = tile.AddComponent<InsideRectEvent>();
    std::vector<std::pair<std::string, double>> events;
    watcher.onInsideAction.AddListener([&] { events.push_back({"inside", scene.time()}); });
    watcher.onOutiseAction.AddListener([&] { events.push_back({"outside", scene.time()}); });
    scene.Load();
    // 30 frames are 3 s, time for several tests of the overlap, yet a tile that stays inside must
    // be reported once.
    for (int i = 0; i < 30; ++i) scene.Frame(0.1f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "inside");
    EXPECT_NEAR(events[0].second, 0.6, 0.11) << "first test about delayTime after start";
    EXPECT_TRUE(watcher.isInside);
    // The visible area is 400 high, so a move of 1000 takes the tile clear of it.
    ui::RectOf(tile).anchoredPosition =
        ui::RectOf(tile).anchoredPosition - Vector2{0, 1000};  // scrolled far below
    for (int i = 0; i < 10; ++i) scene.Frame(0.1f);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, "outside");
    EXPECT_FALSE(watcher.isInside);
}

TEST(InsideRectEvent, AnIdleWindowTestsOnlyWhileTheOverlapHasChanged) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    ui::CreateRectAt(scene, "View", &canvas, 0, 0, 390, 400);
    auto& tile = ui::CreateRectAt(scene, "tile", &canvas, 10, 10, 100, 100);
    auto& watcher = tile.AddComponent<InsideRectEvent>();
    std::vector<std::pair<std::string, double>> events;
    watcher.onInsideAction.AddListener([&] { events.push_back({"inside", scene.time()}); });
    watcher.onOutiseAction.AddListener([&] { events.push_back({"outside", scene.time()}); });
    scene.Load();
    // Three idle seconds are far more than the first test needs, so a watcher that kept asking for
    // frames without a change would still be asking at the end.
    HeadlessDriver::AdvanceAsIdle(scene, 3);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "inside");
    EXPECT_NEAR(events[0].second, 0.5, 2.0 / 60) << "first test about delayTime after start";
    EXPECT_EQ(scene.NextFrameIn(), kNoFrameNeeded) << "a test now would find nothing new";

    // Scrolled away in a frame of input: the tests run again until one finds it outside.
    ui::RectOf(tile).anchoredPosition = ui::RectOf(tile).anchoredPosition - Vector2{0, 1000};
    // One ordinary frame stands for the input that moved the tile. The time is taken after it, so
    // the limit below covers just the wait for the next test: 0.5 s plus two frames.
    scene.Frame(1.0f / 60);
    const double moved = scene.time();
    const int frames = HeadlessDriver::AdvanceAsIdle(scene, 3);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, "outside");
    EXPECT_LE(events[1].second - moved, 0.5 + 2.0 / 60);
    // Three idle seconds in at most three frames: the watcher sleeps between its tests and stops
    // once the change is reported.
    EXPECT_LE(frames, 3);
    EXPECT_EQ(scene.NextFrameIn(), kNoFrameNeeded);
}

TEST(InsideRectEvent, WithoutAViewItFiresNothing) {
    Scene scene;
    // No object called "View" is created here, unlike in the tests above. The 3 s of frames go
    // well past the first test, so the count of 0 does not come from stopping too early.
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& tile = ui::CreateRectAt(scene, "tile", &canvas, 10, 10, 100, 100);
    auto& watcher = tile.AddComponent<InsideRectEvent>();
    int fired = 0;
    watcher.onInsideAction.AddListener([&] { ++fired; });
    scene.Load();
    for (int i = 0; i < 30; ++i) scene.Frame(0.1f);
    EXPECT_EQ(fired, 0);
}

// A long column of watched tiles in a scroll view: the tiles far from the view sleep (out of the
// frame's update list), a scroll wakes the ones it brings near the view and those that come into
// the view fire; the ones it leaves far behind go back to sleep.
TEST(InsideRectEvent, TilesFarFromTheViewSleepUntilAScrollBringsThemNear) {
    Scene scene;
    Canvas::InstallLayoutPass(scene);
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& view = ui::CreateRectAt(scene, "View", &canvas, 0, 0, 390, 400);
    auto& scroll = view.AddComponent<ScrollRect>();
    scroll.horizontal = false;
    auto& content = ui::CreateRectAt(scene, "content", &view, 0, 0, 390, 100 * 100);
    scroll.content = &ui::RectOf(content);
    std::vector<int> inside(100, 0);
    for (int i = 0; i < 100; ++i) {
        auto& tile = ui::CreateRectAt(scene, "tile", &content, 0, 100.0f * i, 390, 100);
        tile.AddComponent<InsideRectEvent>().onInsideAction.AddListener(
            [&inside, i] { ++inside[static_cast<size_t>(i)]; });
    }
    scene.Load();
    auto settle = [&] {
        for (int i = 0; i < 20; ++i) scene.Frame(0.1f);
    };
    settle();
    EXPECT_EQ(std::count(inside.begin(), inside.end(), 1), 4) << "the four tiles in view";
    // In view (4) and within the margin of half a view on either side (2 below): awake.
    EXPECT_LE(scene.updateListSize(), 7u);
    EXPECT_EQ(scroll.sleepersWaiting(), 94u);

    scroll.ScrollBy({0, 100.0f * 60});
    settle();
    for (int i : {60, 61, 62, 63}) EXPECT_EQ(inside[static_cast<size_t>(i)], 1) << i;
    EXPECT_EQ(std::count(inside.begin(), inside.end(), 1), 8);
    EXPECT_LE(scene.updateListSize(), 9u) << "the first tiles are asleep again";

    // A move the layout makes (not a scroll) wakes what it brings near the view as well.
    scroll.content->anchoredPosition = scroll.content->anchoredPosition + Vector2{0, 100.0f * 30};
    settle();
    EXPECT_EQ(inside[92], 1);
}

TEST(ImageScreenWidth, TakesTheReferenceWidthOnceAndOnlyWithAReference) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& reference = ui::CreateRectAt(scene, "ref", &canvas, 0, 0, 321, 10);
    auto& with = ui::CreateRectAt(scene, "with", &canvas, 0, 0, 50, 60);
    // Just the width is taken over: the rectangle goes from 50 x 60 to 321 x 60. The one without a
    // reference must keep its 50 x 60.
    with.AddComponent<ImageScreenWidth>().referenceRect = &ui::RectOf(reference);
    auto& without = ui::CreateRectAt(scene, "without", &canvas, 0, 0, 50, 60);
    without.AddComponent<ImageScreenWidth>();
    scene.Load();
    scene.Frame(0.1f);
    EXPECT_EQ(ui::RectOf(with).sizeDelta, (Vector2{321, 60}));
    EXPECT_EQ(ui::RectOf(without).sizeDelta, (Vector2{50, 60}));
    // Shrinks the reference after the width was copied. A component that copied it in every frame
    // would now report 10 instead of 321.
    ui::RectOf(reference).sizeDelta = {10, ui::RectOf(reference).sizeDelta.y};
    scene.Frame(0.1f);
    EXPECT_EQ(ui::RectOf(with).sizeDelta.x, 321) << "later changes are not followed";
}

}  // namespace
}  // namespace kavlo
