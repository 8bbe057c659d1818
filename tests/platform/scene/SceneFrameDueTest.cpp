/*
 * Checks how long a scene can go without a frame: NextFrameIn gives the seconds until its earliest
 * work, 0 when a frame is due now and kNoFrameNeeded when nothing waits. Loaded supplies a running
 * scene whose Alarm can wait in a routine, hold a delayed call or report a due time of its own. A
 * table arranges waiting work and reads the answer, two tests follow that answer through a
 * requested frame and a worker's post, and the last lets an idle loop skip from one due time to
 * the next and counts its frames.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

// A component with a timer of its own: its Update has work at `due` (scene time).
class Alarm : public ComponentBase<Alarm> {
  public:
    // Scene time, not seconds from now; the default leaves the component without a timer.
    double due = kNoFrameNeeded;
    std::vector<double> updates;
    void Update(float) override { updates.push_back(scene().time()); }
    double NextUpdateDue() const override { return due; }

    // Marks the scene time twice, after the wait and one frame later, so a test can measure both
    // gaps. marks is held by reference and has to outlive the routine.
    Routine Wait(float seconds, std::vector<double>& marks) {
        co_await WaitSeconds{seconds};
        marks.push_back(scene().time());
        co_await WaitNextFrame{};
        marks.push_back(scene().time());
    }
    Routine EveryFrame() {
        for (;;) co_await WaitNextFrame{};
    }
};

struct Loaded {
    Scene scene;
    SceneObject& object = scene.CreateObject("o");
    Alarm& alarm = object.AddComponent<Alarm>();
    Loaded() {
        scene.Load();
        // Gets the pending Start out of the way; a component still to start makes a frame due at
        // once, which would hide what a case arranges.
        scene.Frame(0.1f);  // Start
    }
};

TEST(SceneFrameDue, NamesTheEarliestWorkOfTheScene) {
    constexpr double never = kNoFrameNeeded;
    struct Case {
        const char* name;
        std::function<void(Loaded&)> arrange;
        double expected;
    };
    std::vector<double> marks;
    const std::vector<Case> cases = {
        {"nothing waits", [](Loaded&) {}, never},
        {"a routine waiting seconds",
         [&](Loaded& l) { l.alarm.StartRoutine(l.alarm.Wait(2, marks)); }, 2},
        {"the same at half speed",
         [&](Loaded& l) {
             // The answer is in real seconds: 2 seconds of scene time at half speed take 2 / 0.5 =
             // 4.
             l.scene.SetTimeScale(0.5f);
             l.alarm.StartRoutine(l.alarm.Wait(2, marks));
         },
         4},
        {"the same with the time stopped",
         [&](Loaded& l) {
             l.scene.SetTimeScale(0);
             l.alarm.StartRoutine(l.alarm.Wait(2, marks));
         },
         never},
        {"a routine waiting a frame", [](Loaded& l) { l.alarm.StartRoutine(l.alarm.EveryFrame()); },
         0},
        {"a routine of an inactive object",
         [&](Loaded& l) {
             l.alarm.StartRoutine(l.alarm.Wait(2, marks));
             l.object.SetActive(false);
         },
         never},
        {"a delayed call", [](Loaded& l) { l.alarm.Invoke([] {}, 1.5f); }, 1.5},
        {"a delayed call of a destroyed component",
         [](Loaded& l) {
             l.alarm.Invoke([] {}, 1.5f);
             l.scene.Destroy(l.object);
             l.scene.FlushDestroyed();
         },
         never},
        {"a component's timer", [](Loaded& l) { l.alarm.due = l.scene.time() + 3; }, 3},
        {"the earliest of a timer and a routine",
         [&](Loaded& l) {
             l.alarm.due = l.scene.time() + 3;
             l.alarm.StartRoutine(l.alarm.Wait(1, marks));
         },
         1},
        {"a component animating", [](Loaded& l) { l.alarm.due = l.scene.time(); }, 0},
        {"a disabled component's timer",
         [](Loaded& l) {
             l.alarm.due = l.scene.time();
             l.alarm.SetEnabled(false);
         },
         never},
        {"a frame asked for", [](Loaded& l) { l.scene.RequestFrame(); }, 0},
        {"a released key", [](Loaded& l) { l.scene.ReleaseKey(Key::Down); }, 0},
        {"a component to start",
         [](Loaded& l) { l.scene.CreateObject("new", &l.object).AddComponent<Alarm>(); }, 0},
    };
    for (const Case& c : cases) {
        Loaded l;
        c.arrange(l);
        // A change of the tree takes no frame of its own: the update list follows it at once.
        const double in = l.scene.NextFrameIn();
        // kNoFrameNeeded is compared exactly; the other answers come from floating-point times and
        // get a tolerance.
        if (c.expected == never)
            EXPECT_EQ(in, never) << c.name;
        else
            EXPECT_NEAR(in, c.expected, 1e-5) << c.name;
    }
}

TEST(SceneFrameDue, AFrameClearsTheFrameItAskedFor) {
    Loaded l;
    l.scene.RequestFrame();
    l.scene.ReleaseKey(Key::Down);
    // One frame clears both requests, each of which alone makes the next frame due in 0.
    l.scene.Frame(0.1f);
    EXPECT_EQ(l.scene.NextFrameIn(), kNoFrameNeeded);
}

TEST(SceneFrameDue, PostedCallsNeedAFrameAndWakeTheLoop) {
    Loaded l;
    TaskSystem tasks(1);
    l.scene.SetTaskSystem(&tasks);
    std::atomic<int> wakeUps{0};
    tasks.SetMainWakeUp([&] { ++wakeUps; });
    bool done = false;
    tasks.RunInBackground([&] { tasks.PostToMain([&] { done = true; }); });
    // The worker calls the wake-up just after its call is queued, not under the queue's lock.
    for (int i = 0; i < 5000 && !(tasks.MainPending() && wakeUps > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(wakeUps, 1) << "the worker's post woke the loop";
    EXPECT_EQ(l.scene.NextFrameIn(), 0);
    l.scene.Frame(0.1f);
    EXPECT_TRUE(done);
    EXPECT_EQ(l.scene.NextFrameIn(), kNoFrameNeeded);
    // wakeUps is declared after tasks and so is destroyed first; clearing the callback keeps a
    // later wake-up from touching it.
    tasks.SetMainWakeUp(nullptr);
}

TEST(SceneFrameDue, AnIdleLoopRunsTimersOnTimeWithAFewFrames) {
    Loaded l;
    std::vector<double> marks;
    std::vector<double> invoked;
    l.alarm.StartRoutine(l.alarm.Wait(2, marks));
    l.alarm.Invoke([&] { invoked.push_back(l.scene.time()); }, 5);
    const double start = l.scene.time();
    // Six seconds in steps of 1/60 would be 360 frames; idling needs frames only at 2, 2 + 1/60
    // and 5 seconds.
    const int frames = HeadlessDriver::AdvanceAsIdle(l.scene, 6.0);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_NEAR(marks[0] - start, 2.0, 1e-4) << "the routine resumes when its wait is over";
    EXPECT_NEAR(marks[1] - marks[0], 1.0 / 60, 1e-4) << "and its next frame comes a frame later";
    ASSERT_EQ(invoked.size(), 1u);
    EXPECT_NEAR(invoked[0] - start, 5.0, 1e-4);
    EXPECT_EQ(frames, 3) << "the routine's two frames and the delayed call's";
    EXPECT_EQ(l.scene.NextFrameIn(), kNoFrameNeeded);
}

}  // namespace
}  // namespace kavlo
