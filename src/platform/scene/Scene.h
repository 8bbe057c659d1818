#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/DispatchPoint.h"
#include "platform/scene/Routine.h"
#include "platform/scene/RunContext.h"
#include "platform/scene/SceneObject.h"

namespace kavlo {

class TaskSystem;

// Keys the app reads. BackTab is Tab with Shift; Help is F1 or "?"; ZoomIn, ZoomOut and
// ZoomReset are Ctrl with plus, minus and 0 (and Ctrl with the wheel turned up or down); Find is
// "/" or Ctrl+F.
enum class Key {
    Escape,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Space,
    Home,
    End,
    Tab,
    BackTab,
    Enter,
    Help,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    Find,
    Bookmark
};

// The scene: its objects (several roots, plus hidden objects), the frame loop, time, timed
// routines and delayed calls, the back key. One scene is the active one (Scene::Active()),
// which the app's static look-ups use.
//
// One frame (Frame): time advances by the scaled duration; Start for components that turned on
// since the last frame; posted completions run (the task system's main queue), then Start for
// the components they turned on; Update for every component that is on and awake
// (Component::Sleep), in scene order; due routines and delayed calls; the frame hooks (the UI's
// layout pass) and the end-of-frame calls; then destroyed objects get OnDisable/OnDestroy and
// are removed. Every call out of the scene goes through Dispatch: the steps that tree changes
// cause are applied when the call returns (Component.h has the contract), and a throw is logged
// and contained. A component that turns on during the Update walk gets its first Update next
// frame; one turned off or destroyed during it gets none.
class Scene {
  public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    static Scene* Active();
    void MakeActive();

    // A new object, appended as the last child of `parent` (or as the last root). Inside a loaded
    // scene its components get their steps as they are added.
    SceneObject& CreateObject(const std::string& name, SceneObject* parent = nullptr);
    // A hidden object: not listed among the roots, never unloaded; lives for the whole run.
    SceneObject& CreateHiddenObject(const std::string& name);

    // Runs the creation steps of every object, in scene order, once all objects exist.
    void Load();
    bool loaded() const { return loaded_; }
    // Destroys every object that is neither persistent nor hidden.
    void Unload();

    // Copies `original` with its whole subtree under `parent` (nullptr: the top level), as the
    // last child; references inside the copy that point into the original now point into the copy.
    SceneObject& Clone(const SceneObject& original, SceneObject* parent = nullptr);

    // References read as empty at once; removal at the end of the frame.
    void Destroy(SceneObject& object);
    // Applies pending destructions now (the end-of-frame step).
    void FlushDestroyed();

    void Frame(float unscaledDeltaSeconds);

    // How long the scene can go without a frame, in unscaled seconds from now (the frame loop
    // asks before it sleeps): 0 when the next frame has work at once (posted completions,
    // components to start, released keys, a layout marked, a routine waiting a frame, a frame asked
    // for, a component animating); the time until the earliest timed routine, delayed call or
    // component timer (Component::NextUpdateDue); kNoFrameNeeded when nothing waits for a frame,
    // so that only input or posted work calls for one. Scaled timers never come at time scale 0.
    double NextFrameIn() const;
    // Whether a routine or a delayed call of a live component is still to run: work that only
    // frames carry on (a fade, a message hiding itself), whatever the background threads do.
    bool TimedWorkPending() const;
    // The next frame has work: a change made outside a frame that the layout or the drawing must
    // follow. Cleared when that frame starts.
    void RequestFrame() { frameRequested_ = true; }

    float deltaTime() const { return deltaTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    double time() const { return time_; }
    float timeScale() const { return timeScale_; }
    void SetTimeScale(float scale) { timeScale_ = scale; }
    uint64_t frameCount() const { return frameCount_; }
    bool InFrame() const { return inFrame_; }

    // Keys released before a frame are read as "released in this frame" during it. Escape is the
    // back key.
    void ReleaseKey(Key key) { keysPending_ |= KeyBit(key); }
    // Whether a released key waits for the next frame (a second release of it before then would
    // be read as one).
    bool KeysPending() const { return keysPending_ != 0; }
    bool KeyReleasedThisFrame(Key key) const { return (keysThisFrame_ & KeyBit(key)) != 0; }
    void ReleaseBackKey() { ReleaseKey(Key::Escape); }
    bool BackKeyReleasedThisFrame() const { return KeyReleasedThisFrame(Key::Escape); }

    // Pause (true) and resume (false) of the app reach every live component.
    void SetPaused(bool paused);
    bool paused() const { return paused_; }

    std::vector<SceneObject*> roots() const;
    std::vector<SceneObject*> hiddenObjects() const;
    // Calls `visit(SceneObject&)` for every root, the hidden ones last, without building a list.
    // The roots must not change meanwhile.
    template <typename Visit>
    void ForEachRoot(Visit&& visit) const {
        for (const auto& root : roots_) visit(*root);
        for (const auto& root : hidden_) visit(*root);
    }

    // The first object active in the hierarchy carrying a T, in scene order (hidden last).
    template <typename T>
    T* FindObjectOfType() const {
        T* found = nullptr;
        VisitActive([&](SceneObject& o) {
            if (!found) found = o.GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <typename T>
    std::vector<T*> FindObjectsOfType() const {
        std::vector<T*> out;
        VisitActive([&](SceneObject& o) {
            for (auto* t : o.GetComponents<T>()) out.push_back(t);
            return true;
        });
        return out;
    }
    // The first active object with this name, in scene order.
    SceneObject* Find(const std::string& name) const;

    // The services, settings and text measurer of this run.
    void SetContext(RunContext context) { context_ = std::move(context); }
    const RunContext& context() const { return context_; }

    // Runs one call out of the scene (on behalf of `owner`, or of nobody): a throw is logged with
    // the owner's path and type and swallowed; the steps of tree changes asked for during the call
    // run when it returns. Returns false when the call threw.
    template <typename F>
    bool Dispatch(Component* owner, DispatchPoint point, F&& call) {
        ++dispatchDepth_;
        bool ok = true;
        try {
            call();
        } catch (...) {
            ok = false;
            ReportFault(owner, point, std::current_exception());
        }
        if (--dispatchDepth_ == 0 && !applying_ && !changes_.empty()) ApplyChanges();
        return ok;
    }
    // True while a call out of the scene runs.
    bool Dispatching() const { return dispatchDepth_ > 0; }
    // Unscaled time since the scene's first frame (the clock of the fault lines).
    double unscaledTime() const { return unscaledTime_; }

    // The task system whose main-thread queue each frame drains (optional).
    void SetTaskSystem(TaskSystem* tasks) { tasks_ = tasks; }
    TaskSystem* tasks() const { return tasks_; }

    // Called at the end of every frame's steps, before destruction (the UI's layout pass).
    void AddFrameHook(std::function<void()> hook) { frameHooks_.push_back(std::move(hook)); }
    // Adds the hook unless one with this tag was added before; true when added.
    bool AddFrameHookOnce(const std::string& tag, std::function<void()> hook);
    // Runs the frame hooks outside a frame (a forced update of the canvases).
    void RunFrameHooks();
    // Runs `call` once after this frame's hooks (the next frame's, outside a frame), however many
    // times it is asked for with this tag before then.
    void AtEndOfFrameOnce(const std::string& tag, std::function<void()> call);

    // Used by components.
    void StartRoutine(Component& owner, Routine routine);
    void StopRoutines(Component& owner);
    void Invoke(Component& owner, std::function<void()> call, float delaySeconds);
    // The steps of an object turning active or inactive in the hierarchy, or of a component
    // turning on or off: at once, or at the end of the call under way (see Dispatch).
    void RequestActivation(SceneObject& object, bool active);
    void RequestTurn(Component& component, bool on);
    // Runs the component's creation step (and OnEnable when it is on) now, also inside a call
    // under way and before the scene loads: for a manager made on its first use.
    void TurnOnNow(Component& component) { TurnOn(component); }
    // Puts the component in the update list or takes it out, as it is now on and awake or not.
    void UpdateListing(Component& component);
    // The components Update reaches now, in scene order (tests and benchmarks).
    size_t updateListSize() const { return updateList_.size(); }
    // Whether `a` comes before `b` in scene order: the roots in order, the hidden ones last, each
    // object's components in order before its children. O(depth).
    bool InSceneOrder(const Component& a, const Component& b) const;

  private:
    friend class SceneObject;
    std::unique_ptr<SceneObject> DetachRoot(SceneObject* root);
    size_t RootRank(const SceneObject& root) const;
    void List(Component& component);
    void Unlist(Component& component);
    // A subtree about to move in the tree leaves the update list, and comes back at its new place.
    std::vector<Component*> UnlistSubtree(SceneObject& object);
    void Relist(const std::vector<Component*>& components);
    void AdoptRoot(std::unique_ptr<SceneObject> root);

    struct RoutineEntry {
        Ref<Component> owner;
        uint64_t epoch;
        Routine routine;
        double resumeAt = 0;
        uint64_t resumeFrame = 0;
    };
    struct DelayedCall {
        Ref<Component> owner;
        double at;
        std::function<void()> call;
    };

    struct Change {
        enum class Kind { Activate, Deactivate, TurnOn, TurnOff } kind;
        Ref<SceneObject> object;
        Ref<Component> component;
    };
    struct EndOfFrameCall {
        std::string tag;
        std::function<void()> call;
    };

    void ActivateSubtree(SceneObject& object);
    void DeactivateSubtree(SceneObject& object);
    void TurnOn(Component& component);
    void TurnOff(Component& component);
    void ApplyChanges();
    void ReportFault(Component* owner, DispatchPoint point, std::exception_ptr error);
    void VisitActive(const std::function<bool(SceneObject&)>& visit) const;
    std::unique_ptr<SceneObject> CopyStructure(const SceneObject& original, void* cloneMap);
    void RunStarts();
    void RunUpdates();
    bool StepRoutine(RoutineEntry& entry);
    void Schedule(RoutineEntry entry);
    void RunRoutines();
    void RunDelayedCalls();
    void RunEndOfFrameCalls();
    void FinishDestroy(SceneObject& object);

    std::vector<std::unique_ptr<SceneObject>> roots_;
    std::vector<std::unique_ptr<SceneObject>> hidden_;
    std::vector<SceneObject*> destroyQueue_;
    std::vector<RoutineEntry> routines_;
    std::vector<DelayedCall> delayed_;
    std::vector<std::function<void()>> frameHooks_;
    std::vector<std::string> hookTags_;
    std::vector<EndOfFrameCall> endOfFrame_;
    std::vector<Change> changes_;
    // The components that are on, awake and have an Update of their own, in scene order. Kept as
    // they turn on, off, sleep, wake, move or go: no frame walks the tree to find them.
    std::vector<Component*> updateList_;
    // This frame's walk: the list as the walk began (what changes meanwhile waits a frame).
    std::vector<Component*> walk_;
    // Components turned on since the last frame that have not started yet.
    std::vector<Ref<Component>> toStart_;
    bool frameRequested_ = false;
    int dispatchDepth_ = 0;
    bool applying_ = false;
    RunContext context_;
    TaskSystem* tasks_ = nullptr;
    bool loaded_ = false;
    bool paused_ = false;
    bool inFrame_ = false;
    static uint32_t KeyBit(Key key) { return 1u << static_cast<uint32_t>(key); }
    uint32_t keysPending_ = 0;
    uint32_t keysThisFrame_ = 0;
    float deltaTime_ = 0;
    float unscaledDeltaTime_ = 0;
    float timeScale_ = 1;
    double time_ = 0;
    double unscaledTime_ = 0;
    uint64_t frameCount_ = 0;
};

}  // namespace kavlo
