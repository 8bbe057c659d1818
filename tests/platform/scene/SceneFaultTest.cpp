/*
 * Checks that an exception thrown by component code stays contained: it becomes an error line in
 * the log, and the rest of the scene goes on. A table drives one throwing component and one
 * healthy sibling through the lifecycle steps, routines, delayed and posted calls and event
 * handlers, comparing the recorded log and the steps reached. Further tests cover how repeated
 * failures are thinned out in the log, and how routines that stop or throw affect the routines
 * beside them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/scene/Event.h"
#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

// Throws in the one step named by `in`; notes every step it gets into `steps`.
class Thrower : public ComponentBase<Thrower> {
  public:
    std::string in;
    // May stay null, in which case steps are not noted; the test of repeated failures uses it that
    // way.
    std::vector<std::string>* steps = nullptr;

    void Awake() override { Step("Awake"); }
    void OnEnable() override { Step("OnEnable"); }
    void Start() override { Step("Start"); }
    void Update(float) override { Step("Update"); }
    void OnDisable() override { Step("OnDisable"); }
    void OnDestroy() override { Step("OnDestroy"); }
    void OnApplicationPause(bool) override { Step("Pause"); }
    void Fire() { Step("event"); }
    // Waits a frame before the step, so the throw happens when a frame resumes the routine and not
    // inside StartRoutine.
    Routine Failing() {
        co_await WaitNextFrame{};
        Step("routine");
    }
    // Notes the step before it may throw, so the list shows the failing call as well. With `in`
    // set to "Update", x adds "x.Update" and then throws "boom in Update".
    void Step(const std::string& step) {
        if (steps) steps->push_back(object().name() + "." + step);
        if (step == in) throw std::runtime_error("boom in " + step);
    }
};

// `step` does three jobs: it names the trace, it is the value given to x's `in`, and it is the
// suffix looked for in the sibling's notes. It must therefore equal the text passed to Step, which
// can differ from the wording in `line`: "Pause" is logged as OnApplicationPause.
struct FaultRow {
    const char* step;
    std::function<void(Scene&, SceneObject& root, Thrower& x, Thrower& next)> run;
    std::string line;
};

// Two components on sibling objects under "root": x throws in one step; the next one still gets
// the same step, the error line names x's path and type, and the scene is not left in a frame.
TEST(SceneFault, AThrowInAnyDispatchPointIsLoggedAndTheNextCallRuns) {
    const std::vector<FaultRow> rows = {
        {"Awake", [](Scene&, SceneObject& root, Thrower&, Thrower&) { root.SetActive(true); },
         "Awake of Thrower on root/x failed: boom in Awake"},
        {"OnEnable", [](Scene&, SceneObject& root, Thrower&, Thrower&) { root.SetActive(true); },
         "OnEnable of Thrower on root/x failed: boom in OnEnable"},
        {"Start",
         [](Scene& s, SceneObject& root, Thrower&, Thrower&) {
             // The root is inactive when a row begins. Activating it runs Awake and OnEnable at
             // once, but Start needs the frame that follows.
             root.SetActive(true);
             s.Frame(0.1f);
         },
         "Start of Thrower on root/x failed: boom in Start"},
        {"Update",
         [](Scene& s, SceneObject& root, Thrower&, Thrower&) {
             root.SetActive(true);
             s.Frame(0.1f);
         },
         "Update of Thrower on root/x failed: boom in Update"},
        {"routine",
         [](Scene& s, SceneObject& root, Thrower& x, Thrower& next) {
             root.SetActive(true);
             // x's routine is started first, so the sibling's is still waiting its turn when x's
             // throws.
             x.StartRoutine(x.Failing());
             next.StartRoutine(next.Failing());
             s.Frame(0.1f);
         },
         "A routine of Thrower on root/x failed: boom in routine"},
        {"delayed call",
         [](Scene& s, SceneObject& root, Thrower& x, Thrower& next) {
             root.SetActive(true);
             // With a delay of 0 the call is due in the next frame, not during Invoke.
             x.Invoke([&x] { x.Step("delayed call"); }, 0);
             next.Invoke([&next] { next.Step("delayed call"); }, 0);
             s.Frame(0.1f);
         },
         "A delayed call of Thrower on root/x failed: boom in delayed call"},
        {"posted call",
         [](Scene& s, SceneObject& root, Thrower& x, Thrower& next) {
             root.SetActive(true);
             TaskSystem tasks(1);
             s.SetTaskSystem(&tasks);
             // A posted call is a bare function with no component attached, which is why the
             // expected line names neither a type nor a path.
             tasks.PostToMain([&x] { x.Step("posted call"); });
             tasks.PostToMain([&next] { next.Step("posted call"); });
             s.Frame(0.1f);
             // `tasks` is local to this lambda while the scene lives on, so the scene has to let
             // go of it before it is destroyed.
             s.SetTaskSystem(nullptr);
         },
         "A posted call failed: boom in posted call"},
        {"event",
         [](Scene&, SceneObject& root, Thrower& x, Thrower& next) {
             root.SetActive(true);
             Event<> clicked;
             clicked.AddListener(&x, &Thrower::Fire);
             clicked.AddListener(&next, &Thrower::Fire);
             // Handlers run straight from Invoke, outside any frame, so this row shows that
             // containment does not depend on Frame.
             clicked.Invoke();
         },
         "An event handler of Thrower on root/x failed: boom in event"},
        {"OnDisable",
         [](Scene&, SceneObject& root, Thrower&, Thrower&) {
             root.SetActive(true);
             root.SetActive(false);
         },
         "OnDisable of Thrower on root/x failed: boom in OnDisable"},
        {"OnDestroy",
         [](Scene& s, SceneObject& root, Thrower&, Thrower&) {
             root.SetActive(true);
             // Destroy marks the object; OnDestroy comes at the end of the frame that follows.
             s.Destroy(root);
             s.Frame(0.1f);
         },
         "OnDestroy of Thrower on root/x failed: boom in OnDestroy"},
        {"Pause", [](Scene& s, SceneObject&, Thrower&, Thrower&) { s.SetPaused(true); },
         "OnApplicationPause of Thrower on root/x failed: boom in Pause"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        LogRecorder recorded;
        // Declared before the scene, and so destroyed after it, because the components keep a
        // pointer to this list.
        std::vector<std::string> steps;
        Scene s;
        auto& root = s.CreateObject("root");
        // Keeps the components from getting Awake during Load, so the row decides when the steps
        // run. The Pause row leaves the root inactive, as a pause reaches inactive components too.
        root.SetActive(false);
        auto& x = s.CreateObject("x", &root).AddComponent<Thrower>();
        auto& next = s.CreateObject("n", &root).AddComponent<Thrower>();
        x.in = row.step;
        x.steps = next.steps = &steps;
        s.Load();
        row.run(s, root, x, next);
        // Compares the whole list, so a second error line, or one from the sibling, fails the row
        // as surely as a missing one.
        EXPECT_EQ(recorded.Texts(LogLevel::Error), std::vector<std::string>{row.line});
        EXPECT_NE(std::find(steps.begin(), steps.end(), std::string("n.") + row.step), steps.end())
            << ::testing::PrintToString(steps);
        EXPECT_FALSE(s.InFrame());
    }
}

TEST(SceneFault, AComponentThrowingEveryFrameIsLoggedOnceASecond) {
    LogRecorder recorded;
    Scene s;
    auto& x = s.CreateObject("x").AddComponent<Thrower>();
    x.in = "Update";
    s.Load();
    // Frame 1 logs the first failure, frames 2 to 60 are the 59 held back, and frame 61 logs the
    // second line with that count. A third line follows a second later, and 2.5 seconds leave no
    // room for a fourth.
    for (int i = 0; i < 150; ++i) s.Frame(1 / 60.0f);  // 2.5 seconds
    const auto lines = recorded.Texts(LogLevel::Error);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Update of Thrower on x failed: boom in Update");
    EXPECT_NE(lines[1].find("(59 more failures since the last line)"), std::string::npos)
        << lines[1];
}

class Looper : public ComponentBase<Looper> {
  public:
    std::vector<std::string> ticks;
    bool stopOnSecondTick = false;
    // The name is taken by value because a coroutine keeps its parameters across suspensions,
    // while a reference to the caller's temporary would dangle after the first wait. The loop has
    // no end of its own: it ends by being stopped or by throwing.
    Routine Tick(std::string name) {
        for (int i = 0;; ++i) {
            co_await WaitNextFrame{};
            ticks.push_back(name + std::to_string(i));
            // Called from within one of the routines being stopped. The current pass still runs on
            // to its next co_await, and the routine is not resumed after that.
            if (i == 1 && stopOnSecondTick && name == "a") StopAllRoutines();
            if (name == "bad" && i == 1) throw std::runtime_error("routine broke");
        }
    }
};

TEST(SceneFault, ARoutineStoppingAllRoutinesStopsItsSiblingsAndItself) {
    Scene s;
    auto& looper = s.CreateObject("o").AddComponent<Looper>();
    s.Load();
    looper.stopOnSecondTick = true;
    looper.StartRoutine(looper.Tick("a"));
    looper.StartRoutine(looper.Tick("b"));
    for (int i = 0; i < 5; ++i) s.Frame(0.1f);
    // Frame 1 gives a0 and b0. In frame 2, a1 is noted and the stop takes effect at once, so b
    // misses its turn in that same frame; the other three frames add nothing.
    EXPECT_EQ(looper.ticks, (std::vector<std::string>{"a0", "b0", "a1"}));
    looper.StartRoutine(looper.Tick("c"));  // routines started after the stop run
    s.Frame(0.1f);
    EXPECT_EQ(looper.ticks.back(), "c0");
}

TEST(SceneFault, ARoutineThatThrowsEndsAloneAndTheFrameCompletes) {
    LogRecorder recorded;
    Scene s;
    auto& looper = s.CreateObject("o").AddComponent<Looper>();
    s.Load();
    looper.StartRoutine(looper.Tick("bad"));
    looper.StartRoutine(looper.Tick("good"));
    for (int i = 0; i < 4; ++i) s.Frame(0.1f);
    // "bad1" is noted just before the throw, and "good1" follows in the same frame. From the third
    // frame on the good routine ticks alone.
    EXPECT_EQ(looper.ticks,
              (std::vector<std::string>{"bad0", "good0", "bad1", "good1", "good2", "good3"}));
    EXPECT_EQ(recorded.Texts(LogLevel::Error),
              std::vector<std::string>{"A routine of Looper on o failed: routine broke"});
    EXPECT_FALSE(s.InFrame());
}

}  // namespace
}  // namespace kavlo
