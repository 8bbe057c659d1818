/*
 * Checks the order in which a scene calls its components and when a change of the tree takes
 * effect. Recorder writes the steps it receives, as "name.Step", through the global journal
 * pointer into the fixture's log, and Take hands over what was written since the log was last
 * emptied. Its one-shot hooks let a test run code inside Start, Update or an event handler, and so
 * ask for changes while the scene is in the middle of a call. Objects built before Load get their
 * first steps from Load; Start and Update then come from Frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/scene/Event.h"
#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

// Set only while a test of the fixture runs; Note writes through it without a check, so a Recorder
// may get steps only between SetUp and TearDown.
std::vector<std::string>* journal = nullptr;

// Writes every lifecycle step it receives into the journal, tagged with its object's name.
class Recorder : public ComponentBase<Recorder> {
  public:
    // Read at the time of the step, so an object renamed before its first step is tagged with the
    // new name.
    std::string tag() const { return object().name(); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override {
        Note("Start");
        RunOnce(onStart);
    }
    void Update(float) override {
        Note("Update");
        RunOnce(onUpdate);
    }
    void Fire() { RunOnce(onFire); }
    // call is taken by value, so the routine owns a copy that lasts across the wait.
    Routine AfterAFrame(std::function<void(Recorder&)> call) {
        co_await WaitNextFrame{};
        call(*this);
    }
    void OnDisable() override { Note("OnDisable"); }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnDestroy() override { Note("OnDestroy"); }

    std::function<void(Recorder&)> onStart;
    std::function<void(Recorder&)> onUpdate;
    std::function<void(Recorder&)> onFire;

  private:
    // Takes the hook out before calling it, so it runs once and the call may set a new one. The
    // explicit nullptr is needed because a moved-from std::function is in an unspecified state and
    // might still test as set.
    void RunOnce(std::function<void(Recorder&)>& hook) {
        if (!hook) return;
        auto call = std::move(hook);
        hook = nullptr;
        call(*this);
    }
    void Note(const char* step) { journal->push_back(tag() + "." + step); }
};

class SceneLifecycle : public ::testing::Test {
  protected:
    void SetUp() override { journal = &log; }
    void TearDown() override { journal = nullptr; }
    std::vector<std::string> Take() {
        auto out = log;
        log.clear();
        return out;
    }
    std::vector<std::string> log;
    Scene scene;
};

using Steps = std::vector<std::string>;

TEST_F(SceneLifecycle, LoadingCreatesEverythingFirstThenRunsCreationStepsInSceneOrder) {
    // Scene order is depth first: b, the child of a, comes before the root c. The inactive object
    // off carries a Recorder too and stays out of every expected list.
    auto& a = scene.CreateObject("a");
    a.AddComponent<Recorder>();
    auto& b = scene.CreateObject("b", &a);
    b.AddComponent<Recorder>();
    auto& c = scene.CreateObject("c");
    c.AddComponent<Recorder>();
    auto& off = scene.CreateObject("off");
    off.SetActive(false);
    off.AddComponent<Recorder>();
    EXPECT_TRUE(Take().empty()) << "nothing runs before the scene loads";

    scene.Load();
    EXPECT_EQ(Take(),
              (Steps{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable", "c.Awake", "c.OnEnable"}));
    scene.Frame(0.1f);
    EXPECT_EQ(Take(), (Steps{"a.Start", "b.Start", "c.Start", "a.Update", "b.Update", "c.Update"}));
    scene.Frame(0.1f);
    EXPECT_EQ(Take(), (Steps{"a.Update", "b.Update", "c.Update"}));
}

struct Scenario {
    const char* name;
    std::function<void(Scene&, SceneObject&)> act;
    Steps expected;
};

// Each scenario starts from a loaded scene with one inactive object "x" carrying a Recorder.
TEST_F(SceneLifecycle, ScenarioTable) {
    const std::vector<Scenario> scenarios = {
        {"created inactive, activated later",
         [](Scene& s, SceneObject& x) {
             s.Frame(0.1f);
             x.SetActive(true);
             s.Frame(0.1f);
             s.Frame(0.1f);
         },
         {"x.Awake", "x.OnEnable", "x.Start", "x.Update", "x.Update"}},
        {"deactivated and reactivated",
         [](Scene& s, SceneObject& x) {
             x.SetActive(true);
             s.Frame(0.1f);
             // The frame while x is off adds nothing. Coming back gives OnEnable only: Awake and
             // Start are not repeated.
             x.SetActive(false);
             s.Frame(0.1f);
             x.SetActive(true);
             s.Frame(0.1f);
         },
         {"x.Awake", "x.OnEnable", "x.Start", "x.Update", "x.OnDisable", "x.OnEnable", "x.Update"}},
        {"activated twice in one frame",
         [](Scene& s, SceneObject& x) {
             x.SetActive(true);
             // Turning off and on outside a call runs the steps at once, so both show, while Start
             // waits for the frame and runs once.
             x.SetActive(false);
             x.SetActive(true);
             s.Frame(0.1f);
         },
         {"x.Awake", "x.OnEnable", "x.OnDisable", "x.OnEnable", "x.Start", "x.Update"}},
        {"destroyed in the middle of a frame",
         [](Scene& s, SceneObject& x) {
             x.SetActive(true);
             s.Frame(0.1f);
             x.GetComponent<Recorder>()->onUpdate = [&s](Recorder& r) {
                 // The reference is made before Destroy and tested after it: it empties at once,
                 // while OnDisable and OnDestroy wait for the end of the frame. The frame after
                 // that adds nothing.
                 Ref<Recorder> ref(&r);
                 s.Destroy(r.object());
                 journal->push_back(ref ? "ref live" : "ref empty");
             };
             s.Frame(0.1f);
             s.Frame(0.1f);
         },
         {"x.Awake", "x.OnEnable", "x.Start", "x.Update", "x.Update", "ref empty", "x.OnDisable",
          "x.OnDestroy"}},
        {"a component added during another's update",
         [](Scene& s, SceneObject& x) {
             x.SetActive(true);
             s.Frame(0.1f);
             x.GetComponent<Recorder>()->onUpdate = [&s](Recorder&) {
                 // Awake and OnEnable run when this call returns, but Start waits for the next
                 // frame, where it comes before x's Update. So y gets its first Update in the
                 // second of the two frames below.
                 auto& y = s.CreateObject("y");
                 y.AddComponent<Recorder>();
             };
             s.Frame(0.1f);
             s.Frame(0.1f);
         },
         {"x.Awake", "x.OnEnable", "x.Start", "x.Update", "x.Update", "y.Awake", "y.OnEnable",
          "y.Start", "x.Update", "y.Update"}},
        {"disabled component on an active object",
         [](Scene& s, SceneObject& x) {
             x.GetComponent<Recorder>()->SetEnabled(false);
             x.SetActive(true);
             s.Frame(0.1f);
             x.GetComponent<Recorder>()->SetEnabled(true);
             s.Frame(0.1f);
         },
         {"x.Awake", "x.OnEnable", "x.Start", "x.Update"}},
        {"pause and resume reach inactive components too",
         [](Scene& s, SceneObject&) {
             s.SetPaused(true);
             s.SetPaused(false);
         },
         {"x.Pause", "x.Resume"}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A scene of its own for each row, so no object or pending step passes from one to the
        // next.
        Scene s;
        auto& x = s.CreateObject("x");
        x.SetActive(false);
        x.AddComponent<Recorder>();
        s.Load();
        log.clear();
        scenario.act(s, x);
        EXPECT_EQ(Take(), scenario.expected);
    }
}

// The steps a tree change causes run when the call that asked for it returns, wherever the scene
// called out: "asked" is written right after the request, so steps before it would have run in
// the middle of the caller. The flag itself changes at once.
TEST_F(SceneLifecycle, ActivationRequestedDuringACallRunsItsStepsWhenTheCallReturns) {
    using Call = std::function<void(Recorder&)>;
    struct Point {
        const char* name;
        std::function<void(Scene&, Recorder&, Call)> runInside;
    };
    const std::vector<Point> points = {
        {"Start", [](Scene& s, Recorder& x, Call c) { x.onStart = c, s.Frame(0.1f); }},
        {"Update", [](Scene& s, Recorder& x, Call c) { x.onUpdate = c, s.Frame(0.1f); }},
        {"routine",
         [](Scene& s, Recorder& x, Call c) {
             // AfterAFrame waits before calling c, so the call is made by the resumed routine
             // inside the frame, not by StartRoutine.
             x.StartRoutine(x.AfterAFrame(c));
             s.Frame(0.1f);
         }},
        {"delayed call",
         [](Scene& s, Recorder& x, Call c) {
             x.Invoke([&x, c] { c(x); }, 0);
             s.Frame(0.1f);
         }},
        {"posted call",
         [](Scene& s, Recorder& x, Call c) {
             TaskSystem tasks(1);
             s.SetTaskSystem(&tasks);
             tasks.PostToMain([&x, c] { c(x); });
             s.Frame(0.1f);
             // tasks ends with this block, so the scene has to let go of it first.
             s.SetTaskSystem(nullptr);
         }},
        {"event handler",
         [](Scene&, Recorder& x, Call c) {
             Event<> clicked;
             clicked.AddListener(&x, &Recorder::Fire);
             // No frame runs in this row: the steps must come with Invoke alone.
             x.onFire = c;
             clicked.Invoke();
         }},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        Scene s;
        auto& x = s.CreateObject("x");
        auto& recorder = x.AddComponent<Recorder>();
        auto& y = s.CreateObject("y");
        y.SetActive(false);
        y.AddComponent<Recorder>();
        s.Load();
        // onStart needs a Start still to come, so that row keeps its first frame for runInside;
        // the others get Start done beforehand.
        if (std::string(point.name) != "Start") s.Frame(0.1f);
        log.clear();
        point.runInside(s, recorder, [&y](Recorder&) {
            y.SetActive(true);
            // Written after SetActive has returned: y's steps in the log before this entry would
            // mean that they ran inside the request.
            journal->push_back(y.activeSelf() ? "asked, flag set" : "asked, flag not set");
        });
        const Steps steps = Take();
        // Searching for the "flag set" text also checks activeSelf: with the flag unset the entry
        // differs and is not found.
        const auto asked = std::find(steps.begin(), steps.end(), "asked, flag set");
        ASSERT_NE(asked, steps.end()) << ::testing::PrintToString(steps);
        // Looks at the two entries right after "asked"; std::min keeps the range inside the log
        // when fewer follow. What the rest of the frame writes is not compared.
        EXPECT_EQ(Steps(asked + 1, std::min(asked + 3, steps.end())),
                  (Steps{"y.Awake", "y.OnEnable"}))
            << ::testing::PrintToString(steps);
    }
}

// Each row: x asks for changes during its Update; y is active, z and the parent p inactive.
TEST_F(SceneLifecycle, TreeChangesRequestedDuringUpdateApplyInRequestOrder) {
    struct Row {
        const char* name;
        std::function<void(Scene&, SceneObject& y, SceneObject& z, SceneObject& p)> ask;
        Steps expected;
    };
    const std::vector<Row> rows = {
        {"deactivation",
         [](Scene&, SceneObject& y, SceneObject&, SceneObject&) { y.SetActive(false); },
         {"x.Update", "asked", "y.OnDisable"}},
        {"clone",
         [](Scene& s, SceneObject& y, SceneObject&, SceneObject&) {
             // The clone is renamed before its steps run, so they are tagged "copy". It gets no
             // Start in this frame.
             auto& copy = s.Clone(y);
             copy.SetName("copy");
         },
         {"x.Update", "asked", "copy.Awake", "copy.OnEnable", "y.Update"}},
        {"reparenting under an inactive parent",
         [](Scene&, SceneObject& y, SceneObject&, SceneObject& p) { y.SetParent(&p); },
         {"x.Update", "asked", "y.OnDisable"}},
        {"destruction: no Update after it, steps at the end of the frame",
         [](Scene& s, SceneObject& y, SceneObject&, SceneObject&) { s.Destroy(y); },
         {"x.Update", "asked", "y.OnDisable", "y.OnDestroy"}},
        {"two objects: in the order asked",
         [](Scene&, SceneObject& y, SceneObject& z, SceneObject&) {
             // Asked in the reverse of scene order, where y comes before z, so the expected order
             // can come only from the requests.
             z.SetActive(true);
             y.SetActive(false);
         },
         {"x.Update", "asked", "z.Awake", "z.OnEnable", "y.OnDisable"}},
        {"off and on again: both steps, in order",
         [](Scene&, SceneObject& y, SceneObject&, SceneObject&) {
             // y was already enabled, so both changes show; in the next row z has never been awake
             // and the pair cancels out.
             y.SetActive(false);
             y.SetActive(true);
         },
         {"x.Update", "asked", "y.OnDisable", "y.OnEnable", "y.Update"}},
        {"on and off again: nothing seen",
         [](Scene&, SceneObject&, SceneObject& z, SceneObject&) {
             z.SetActive(true);
             z.SetActive(false);
         },
         {"x.Update", "asked", "y.Update"}},
        {"component switched off",
         [](Scene&, SceneObject& y, SceneObject&, SceneObject&) {
             y.GetComponent<Recorder>()->SetEnabled(false);
         },
         {"x.Update", "asked", "y.OnDisable"}},
        {"component put to sleep: no Update, no step",
         [](Scene&, SceneObject& y, SceneObject&, SceneObject&) {
             y.GetComponent<Recorder>()->Sleep();
         },
         {"x.Update", "asked"}},
        {"put to sleep and woken again: its Update as before",
         [](Scene&, SceneObject& y, SceneObject&, SceneObject&) {
             // Sleep alone, in the row before, drops y's Update without an OnDisable; Wake before
             // y's turn brings it back in the same frame.
             y.GetComponent<Recorder>()->Sleep();
             y.GetComponent<Recorder>()->Wake();
         },
         {"x.Update", "asked", "y.Update"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scene s;
        // x is created first, so its Update runs before y's: whether y.Update then shows up tells
        // if the change reached the update list within the same frame.
        auto& x = s.CreateObject("x");
        auto& recorder = x.AddComponent<Recorder>();
        auto& y = s.CreateObject("y");
        y.AddComponent<Recorder>();
        auto& z = s.CreateObject("z");
        z.SetActive(false);
        z.AddComponent<Recorder>();
        auto& p = s.CreateObject("p");
        p.SetActive(false);
        s.Load();
        s.Frame(0.1f);
        log.clear();
        recorder.onUpdate = [&](Recorder&) {
            row.ask(s, y, z, p);
            journal->push_back("asked");
        };
        s.Frame(0.1f);
        EXPECT_EQ(Take(), row.expected);
    }
}

TEST_F(SceneLifecycle, ComponentAddedToAnActiveObjectAwakesAtOnce) {
    scene.Load();
    auto& x = scene.CreateObject("x");
    x.AddComponent<Recorder>();
    EXPECT_EQ(Take(), (Steps{"x.Awake", "x.OnEnable"}));
}

TEST_F(SceneLifecycle, ChildOfInactiveParentWaitsForTheParent) {
    auto& parent = scene.CreateObject("p");
    parent.SetActive(false);
    auto& child = scene.CreateObject("c", &parent);
    child.AddComponent<Recorder>();
    scene.Load();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(child.activeSelf());
    EXPECT_FALSE(child.activeInHierarchy());
    parent.SetActive(true);
    EXPECT_EQ(Take(), (Steps{"c.Awake", "c.OnEnable"}));
}

TEST_F(SceneLifecycle, DestroyedObjectLeavesTheTreeAtTheEndOfTheFrame) {
    auto& parent = scene.CreateObject("p");
    auto& a = scene.CreateObject("a", &parent);
    auto& b = scene.CreateObject("b", &parent);
    b.AddComponent<Recorder>();
    scene.Load();
    Ref<SceneObject> refA(&a);
    scene.Destroy(a);
    // a is destroyed on its own and b through its parent: b's steps are expected though Destroy
    // was never called on it.
    scene.Destroy(parent);
    EXPECT_FALSE(refA);
    EXPECT_EQ(parent.childCount(), 2u) << "still in the tree until the frame ends";
    EXPECT_EQ(scene.Find("b"), nullptr) << "look-ups skip destroyed objects";
    Take();
    scene.Frame(0.1f);
    EXPECT_EQ(Take(), (Steps{"b.OnDisable", "b.OnDestroy"}));
    EXPECT_TRUE(scene.roots().empty());
}

TEST_F(SceneLifecycle, FindsByTypeAndName) {
    auto& a = scene.CreateObject("View");
    auto& hiddenHolder = scene.CreateHiddenObject("manager");
    hiddenHolder.AddComponent<Recorder>();
    auto& inactive = scene.CreateObject("inactive");
    inactive.AddComponent<Recorder>();
    inactive.SetActive(false);
    scene.Load();
    EXPECT_EQ(scene.Find("View"), &a);
    EXPECT_EQ(scene.Find("inactive"), nullptr);
    // The visible Recorder is on an inactive object and is passed over, so the hidden one is
    // found.
    EXPECT_EQ(scene.FindObjectOfType<Recorder>(), hiddenHolder.GetComponent<Recorder>());
    EXPECT_EQ(scene.roots().size(), 2u) << "hidden objects are not listed";
    inactive.SetActive(true);
    // With both active, the one on a listed object comes first although the hidden one was created
    // earlier.
    EXPECT_EQ(scene.FindObjectOfType<Recorder>(), inactive.GetComponent<Recorder>());
    EXPECT_EQ(scene.FindObjectsOfType<Recorder>().size(), 2u);
}

TEST_F(SceneLifecycle, UnloadKeepsPersistentAndHiddenObjects) {
    auto& keep = scene.CreateObject("keep");
    keep.MarkPersistent();
    scene.CreateObject("drop");
    auto& hidden = scene.CreateHiddenObject("hidden");
    scene.Load();
    scene.Unload();
    ASSERT_EQ(scene.roots().size(), 1u);
    EXPECT_EQ(scene.roots()[0], &keep);
    EXPECT_EQ(scene.hiddenObjects(), std::vector<SceneObject*>{&hidden});
}

TEST_F(SceneLifecycle, SiblingOrder) {
    auto& p = scene.CreateObject("p");
    auto& a = scene.CreateObject("a", &p);
    auto& b = scene.CreateObject("b", &p);
    auto& c = scene.CreateObject("c", &p);
    c.SetAsFirstSibling();
    EXPECT_EQ(p.children(), (std::vector<SceneObject*>{&c, &a, &b}));
    c.SetAsLastSibling();
    EXPECT_EQ(p.children(), (std::vector<SceneObject*>{&a, &b, &c}));
    EXPECT_EQ(b.siblingIndex(), 1u);
}

// The update list is kept as the tree changes, not made again: it stays in scene order through
// moves, sleeps and wakes, and a sleeper stays out of it until something wakes it.
TEST_F(SceneLifecycle, UpdatesFollowSceneOrderThroughMovesSleepsAndWakes) {
    auto& p = scene.CreateObject("p");
    auto& a = scene.CreateObject("a", &p);
    auto& ra = a.AddComponent<Recorder>();
    auto& b = scene.CreateObject("b", &p);
    auto& rb = b.AddComponent<Recorder>();
    auto& c = scene.CreateObject("c", &p);
    c.AddComponent<Recorder>();
    auto& d = scene.CreateObject("d", &c);
    d.AddComponent<Recorder>();
    auto& q = scene.CreateObject("q");
    scene.Load();
    scene.Frame(0.1f);
    Take();

    // The tree is p(a, b, c(d)) and q. With b asleep and c first, the order is c, its child d,
    // then a.
    rb.Sleep();
    c.SetAsFirstSibling();
    scene.Frame(0.1f);
    EXPECT_EQ(Take(), (Steps{"c.Update", "d.Update", "a.Update"}));
    scene.Frame(0.1f);
    EXPECT_EQ(Take(), (Steps{"c.Update", "d.Update", "a.Update"})) << "still asleep";

    rb.Wake();
    EXPECT_EQ(scene.NextFrameIn(), 0) << "waking asks for a frame";
    // Now p holds c, b, a and q holds d, so d runs last although it ran second before.
    d.SetParent(&q);
    a.SetAsLastSibling();
    scene.Frame(0.1f);
    EXPECT_EQ(Take(), (Steps{"c.Update", "b.Update", "a.Update", "d.Update"}));

    // a is asleep when it is turned off and on; the steps run at once, outside a frame, and the
    // activation puts it back among the Updates.
    ra.Sleep();
    a.SetActive(false);
    a.SetActive(true);
    scene.Frame(0.1f);
    EXPECT_EQ(Take(),
              (Steps{"a.OnDisable", "a.OnEnable", "c.Update", "b.Update", "a.Update", "d.Update"}))
        << "turning on again wakes";
    // Counts the Recorders of a, b, c and d; p and q carry no component.
    EXPECT_EQ(scene.updateListSize(), 4u);
    scene.Destroy(c);
    EXPECT_EQ(scene.updateListSize(), 3u) << "c leaves the list at once; d is under q now";
}

// A completion posted before the first frame (an answer already back, a link the app was started
// with) runs after the first frame's Starts, so what subscribes in Start hears of it; what the
// completion turns on starts in the same frame, before any Update.
TEST_F(SceneLifecycle, TheFirstFramesStartsComeBeforeItsPostedCompletions) {
    Scene s;
    TaskSystem tasks(1);
    s.SetTaskSystem(&tasks);
    s.CreateObject("manager").AddComponent<Recorder>();
    auto& screen = s.CreateObject("screen");
    screen.SetActive(false);
    screen.AddComponent<Recorder>();
    tasks.PostToMain([&] {
        journal->push_back("posted");
        screen.SetActive(true);
    });
    s.Load();
    // Drops manager's Awake and OnEnable, which ran during Load; the posted call has not run yet.
    Take();
    s.Frame(0.1f);
    // screen gets its Start in this same frame because posted calls run before the Updates; an
    // object turned on during an Update waits for the next frame.
    EXPECT_EQ(Take(), (std::vector<std::string>{"manager.Start", "posted", "screen.Awake",
                                                "screen.OnEnable", "screen.Start", "manager.Update",
                                                "screen.Update"}));
    // tasks is declared after s and destroyed before it, so the scene must not keep the pointer.
    s.SetTaskSystem(nullptr);
}

}  // namespace
}  // namespace kavlo
