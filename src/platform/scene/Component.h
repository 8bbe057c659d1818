#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "platform/scene/Handle.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/scene/RunContext.h"

namespace kavlo {

class Scene;
class SceneObject;

// A scene time that never comes: nothing waits for a frame (Component::NextUpdateDue).
inline constexpr double kNoFrameNeeded = std::numeric_limits<double>::infinity();

// How a change of an object travels to what the layout must do again (SceneObject::LayoutChanged).
enum class LayoutChange {
    Geometry,  // its rectangle's size, anchors or scale: it and everything below it
    Content,   // what its own preferred size is made of (text, sprite, a group's settings)
    Position,  // where it sits, not its size
    Children   // its children came, went, turned on or off, or changed order
};

// Kinds of components, as the layout sees them.
enum LayoutTrait : uint32_t {
    kLayoutRead = 1,      // the layout reads its fields
    kPlacesChildren = 2,  // a layout group: its size and its children's places follow them
    kKeepsContent = 4,    // a scroll view or page view: keeps its content in range
    kOwnsPlacement = 8,   // places its own rectangle (an aspect-ratio fitter)
};

// A behaviour placed on a scene object. The engine calls its steps in this contract:
// - Awake (the creation step) runs once, when the object is first active in the hierarchy:
//   at once when the component is added to an active object of a loaded scene, otherwise at its
//   first activation. Loading a scene creates every object first, then runs the creation steps
//   in scene order, so a look-up from one creation step finds objects whose own step has not run.
// - OnEnable runs each time the component turns on (object active in the hierarchy and the
//   component enabled), after Awake the first time; OnDisable each time it turns off.
// - Start runs once, on the first frame after the component first turned on, before its first
//   Update. Update runs once a frame while it is on, with that frame's scaled duration.
// - OnApplicationPause reaches every live component, on or off.
// - Destroying the component's object makes every reference to it read as empty at once; at the
//   end of the frame OnDisable (if it was on) and OnDestroy run and the object is removed.
// Tree changes requested while the scene is calling out (any of the steps above, a routine, a
// delayed call, a posted completion, an input or event handler): the change itself is made at
// once (the active flag, the parent and the order of children, the clone in its place, the
// enabled flag, a new component in the list), so every query sees it; the steps it causes
// (Awake, OnEnable, OnDisable) run at a fixed point, when the call that asked for them returns,
// in the order they were asked for, each from the state the tree has then. No step of another
// component ever runs in the middle of the caller's code. Outside such a call (building the
// scene, a test) the steps run at once.
// A step that throws is logged with the object's path and the component's type and the scene
// goes on with the next call; a component that throws every frame is logged once a second.
// All of it happens on the main thread.
class Component : public Entity {
  public:
    Component() { handle_->component = this; }
    Component(const Component& other) : Entity(other), enabled_(other.enabled_) {
        handle_->component = this;
    }
    virtual ~Component() = default;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update(float /*deltaTime*/) {}
    virtual void OnDisable() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnDestroy() {}

    // When this component's Update next has work of its own to do, in scene time (scaled): a
    // window with nothing else to do sleeps until then instead of running frames. The scene
    // asks the components that are on after a frame, once that frame's layout is done.
    // kNoFrameNeeded (the default): its Update only reacts to what frames caused by something
    // else bring (input, posted completions, another component's change). scene().time() or
    // earlier: the next frame (an animation under way).
    virtual double NextUpdateDue() const { return kNoFrameNeeded; }

    // A copy of this component with every field, for cloning (see ComponentBase).
    virtual std::unique_ptr<Component> CloneComponent() const = 0;
    // One address per concrete component class (TypeTagOf<T>()): finding a component of an exact
    // class compares these, with neither a cast nor a comparison of type names.
    virtual const void* TypeTag() const = 0;

    // Whether the class has a per-frame step of its own: the frame skips those that do not.
    virtual bool HasUpdate() const { return true; }
    // What the layout needs to know about this kind of component (LayoutTrait bits, see
    // SceneObject::LayoutChanged); 0 for components the layout never reads.
    virtual uint32_t LayoutTraits() const { return 0; }
    // A field the layout reads has changed (called by tracked fields; see platform/ui/Tracked.h).
    void TrackedChanged(LayoutChange change);

    SceneObject& object() const { return *object_; }
    // False until the component is placed on an object.
    bool attached() const { return object_ != nullptr; }
    Scene& scene() const;
    // The services, settings and text measurer of this run (the scene's).
    const RunContext& context() const;
    // The platform services of the context; every one absent when the scene was given none.
    const PlatformServices& services() const;
    bool enabled() const { return enabled_; }
    // Switches the component on or off (the component's own flag, under the object's activity).
    void SetEnabled(bool enabled);
    // On: enabled and its object active in the hierarchy, and not destroyed.
    bool IsOn() const { return on_; }
    bool isActiveAndEnabled() const { return on_; }

    // A component with nothing to do until something else happens sleeps: no Update reaches it,
    // and the scene does not ask it when it next has work, until Wake (from whatever it waits
    // on: a scroll view bringing it near the view, another component) or until it turns on
    // again. Waking asks for a frame, whose Update reaches it.
    void Sleep();
    void Wake();
    bool asleep() const { return asleep_; }
    // How many times it has gone to sleep: whoever is to wake it keeps the count of that sleep,
    // and a different count means it has woken (and maybe slept again) since.
    uint64_t sleeps() const { return sleeps_; }

    // Timed routines run on this component until they end, or until its object turns inactive
    // or is destroyed. The routine runs at once up to its first wait.
    void StartRoutine(Routine routine);
    void StopAllRoutines();
    // Calls `call` after `delaySeconds` of scaled time, once, if this component is still alive.
    void Invoke(std::function<void()> call, float delaySeconds);

  private:
    friend class SceneObject;
    friend class Scene;

    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool on_ = false;
    bool destroyCalled_ = false;
    bool asleep_ = false;
    bool listed_ = false;  // in the scene's update list
    uint64_t sleeps_ = 0;
    uint64_t routineEpoch_ = 0;
    double faultLoggedAt_ = -1;  // unscaled scene time of the last fault line, -1: none
    uint32_t faultsUnlogged_ = 0;
};

template <typename T>
struct ComponentTypeTag {
    static constexpr char tag = 0;
};
template <typename T>
constexpr const void* TypeTagOf() {
    return &ComponentTypeTag<T>::tag;
}

// Gives a component class its clone operation: a copy of every field. References (Ref<>) and
// events in the copy are re-pointed by the clone.
template <typename Derived, typename Base = Component>
class ComponentBase : public Base {
  public:
    std::unique_ptr<Component> CloneComponent() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    const void* TypeTag() const override { return TypeTagOf<Derived>(); }
    // Update not declared by Derived or a class between names Component's own empty one.
    bool HasUpdate() const override {
        return !std::is_same_v<decltype(&Derived::Update), void (Component::*)(float)>;
    }
};

}  // namespace kavlo
