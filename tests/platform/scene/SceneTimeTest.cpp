/*
 * Drives a Scene with fixed frame steps and checks when routines, delayed calls, the back key and
 * worker completions reach a component. The Timed component records a label and the scene time at
 * each event, and most tests read these marks back. The component is added before Load, and frames
 * run only after it. The last test hands the frames to a HeadlessDriver instead, because its event
 * comes from a sleeping worker thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

class Timed : public ComponentBase<Timed> {
  public:
    std::vector<std::pair<std::string, double>> marks;
    void Mark(const std::string& what) { marks.push_back({what, scene().time()}); }

    // Marks before the first wait, after it and one frame later, so the number of marks tells how
    // far the routine got.
    Routine Sequence(float wait) {
        Mark("start");
        co_await WaitSeconds{wait};
        Mark("waited");
        co_await WaitNextFrame{};
        Mark("next frame");
    }
    void Update(float) override {
        if (scene().BackKeyReleasedThisFrame()) Mark("back");
    }
};

TEST(SceneTime, RoutinesWaitSecondsAndFramesOnTheTestClock) {
    Scene scene;
    auto& o = scene.CreateObject("o");
    auto& timed = o.AddComponent<Timed>();
    scene.Load();
    timed.StartRoutine(timed.Sequence(1.0f));
    ASSERT_EQ(timed.marks.size(), 1u) << "a routine runs at once up to its first wait";
    // Nine frames reach only 0.9 s, short of the 1 s wait; the tenth completes it.
    for (int i = 0; i < 9; ++i) scene.Frame(0.1f);
    EXPECT_EQ(timed.marks.size(), 1u);
    scene.Frame(0.1f);  // t = 1.0
    ASSERT_EQ(timed.marks.size(), 2u);
    EXPECT_NEAR(timed.marks[1].second, 1.0, 1e-5);
    scene.Frame(0.1f);
    ASSERT_EQ(timed.marks.size(), 3u);
    EXPECT_NEAR(timed.marks[2].second, 1.1, 1e-5);
}

TEST(SceneTime, RoutineStopsWhenItsObjectTurnsInactive) {
    Scene scene;
    auto& o = scene.CreateObject("o");
    auto& timed = o.AddComponent<Timed>();
    scene.Load();
    timed.StartRoutine(timed.Sequence(0.5f));
    // Turning inactive ends the routine for good. Turning active again does not resume it, so 2 s
    // of frames still leave only the start mark.
    o.SetActive(false);
    o.SetActive(true);
    for (int i = 0; i < 20; ++i) scene.Frame(0.1f);
    EXPECT_EQ(timed.marks.size(), 1u);
}

TEST(SceneTime, ScaledTimeDrivesRoutinesAndDelayedCalls) {
    Scene scene;
    auto& o = scene.CreateObject("o");
    auto& timed = o.AddComponent<Timed>();
    scene.Load();
    scene.SetTimeScale(0.5f);
    timed.Invoke([&] { timed.Mark("invoked"); }, 1.0f);
    // At half speed a 0.1 s frame adds 0.05 s: 19 frames give 0.95 s, and the twentieth reaches
    // the 1 s delay.
    for (int i = 0; i < 19; ++i) scene.Frame(0.1f);
    EXPECT_TRUE(timed.marks.empty());
    scene.Frame(0.1f);
    ASSERT_EQ(timed.marks.size(), 1u);
    EXPECT_FLOAT_EQ(scene.deltaTime(), 0.05f);
}

TEST(SceneTime, DelayedCallOfADestroyedComponentNeverRuns) {
    Scene scene;
    auto& o = scene.CreateObject("o");
    auto& timed = o.AddComponent<Timed>();
    scene.Load();
    bool ran = false;
    timed.Invoke([&] { ran = true; }, 0.2f);
    scene.Destroy(o);
    // These frames cover 0.5 s, well past the 0.2 s delay.
    for (int i = 0; i < 5; ++i) scene.Frame(0.1f);
    EXPECT_FALSE(ran);
}

TEST(SceneTime, BackKeyIsReleasedInExactlyOneFrame) {
    Scene scene;
    auto& o = scene.CreateObject("o");
    auto& timed = o.AddComponent<Timed>();
    scene.Load();
    scene.Frame(0.1f);
    scene.ReleaseBackKey();
    scene.Frame(0.1f);
    scene.Frame(0.1f);
    ASSERT_EQ(timed.marks.size(), 1u);
    EXPECT_EQ(timed.marks[0].first, "back");
}

TEST(SceneTime, HeadlessDriverRunsUntilWorkerCompletionsArrive) {
    Scene scene;
    TaskSystem tasks(2);
    HeadlessDriver driver(scene, tasks);
    auto& o = scene.CreateObject("o");
    auto& timed = o.AddComponent<Timed>();
    scene.Load();
    const auto mainThread = std::this_thread::get_id();
    bool onMain = false;
    tasks.RunInBackground([&] {
        // The sleep keeps the main queue empty at first, so the driver must count the running
        // worker as pending work rather than stop early.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tasks.PostToMain([&] {
            onMain = std::this_thread::get_id() == mainThread;
            timed.Mark("done");
        });
    });
    ASSERT_TRUE(driver.RunUntilIdle());
    ASSERT_EQ(timed.marks.size(), 1u);
    EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace kavlo
