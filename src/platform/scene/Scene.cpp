/*
 * Keeps a tree of scene objects running: it turns components on and off, steps their timed work
 * and frees what was destroyed. Frame drives one pass in a fixed order: starts, posted
 * completions, starts again, updates, routines, delayed calls, hooks, end-of-frame calls, then the
 * deletion of destroyed objects. Calls into components go through Dispatch, and a request to turn
 * something on or off made inside such a call is queued in changes_ and replayed by ApplyChanges.
 * The lists of pending work hold a Ref to their owner and check it again before each call, because
 * the call before may have destroyed it. The update list holds plain pointers kept in scene order,
 * so it relies on destroyed objects staying in memory until FlushDestroyed.
 */
#include "platform/scene/Scene.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/log/Log.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

namespace {

// Returned by reference so that callers can assign the slot as well as read it; the function-local
// static is initialised on first use, whatever the order of other static objects.
Scene*& ActiveScene() {
    static Scene* active = nullptr;
    return active;
}

// Collects the references copied into a clone and re-points those that target the original.
class CloneMap : public CloneContext {
  public:
    // While the map is current, a Ref that gets a target through construction or assignment
    // reports the address of its handle slot to Register.
    CloneMap() { SetCurrent(this); }
    ~CloneMap() override { SetCurrent(nullptr); }
    void Register(HandlePtr* slot) override { slots_.insert(slot); }
    // A temporary Ref that dies during the copy has to leave the set, or Remap would write through
    // the address of a destroyed slot.
    void Unregister(HandlePtr* slot) override { slots_.erase(slot); }
    void Map(const HandlePtr& from, const HandlePtr& to) { map_[from.get()] = to; }
    void Remap() {
        // From here on no Ref adds or removes slots, so the set stays fixed while it is walked.
        SetCurrent(nullptr);
        for (HandlePtr* slot : slots_) {
            // A slot that points outside the copied subtree has no entry here and keeps its
            // target. If a panel's field points at the panel's own label, the copied field moves
            // to the copied label; if it points at another panel, it stays.
            auto it = map_.find(slot->get());
            if (it != map_.end()) *slot = it->second;
        }
    }

  private:
    std::unordered_set<HandlePtr*> slots_;
    std::unordered_map<Handle*, HandlePtr> map_;
};

// The component's class as written in the code, without the namespace.
std::string TypeName(const Component& component) {
    // typeid on a reference to a polymorphic object gives the class it was created as, not
    // Component.
    const char* mangled = typeid(component).name();
    int status = 0;
    // __cxa_demangle returns memory from malloc, so it has to be released with free and not
    // delete.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // The order of the prefixes matters: "kavlo::(anonymous namespace)::Foo" first loses
    // "kavlo::", which brings the second prefix to the front, and ends as "Foo".
    for (const std::string prefix : {"kavlo::", "(anonymous namespace)::"})
        if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
    return name;
}

// An exception_ptr cannot be read directly, so the error is thrown again and caught here by type.
std::string WhatOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

// Makes every Ref into the subtree read as empty at once, although the objects stay in memory
// until FlushDestroyed deletes them.
void MarkDead(SceneObject& object) {
    object.handle()->alive = false;
    for (const auto& c : object.components()) c->handle()->alive = false;
    for (auto* child : object.children()) MarkDead(*child);
}

}  // namespace

// The result opens a log line, as in "Awake of X on Y failed" or "A posted call failed", hence the
// capital and the article.
const char* NameOf(DispatchPoint point) {
    switch (point) {
        case DispatchPoint::PostedCall:
            return "A posted call";
        case DispatchPoint::Awake:
            return "Awake";
        case DispatchPoint::OnEnable:
            return "OnEnable";
        case DispatchPoint::Start:
            return "Start";
        case DispatchPoint::Update:
            return "Update";
        case DispatchPoint::Routine:
            return "A routine";
        case DispatchPoint::DelayedCall:
            return "A delayed call";
        case DispatchPoint::FrameHook:
            return "An end-of-frame call";
        case DispatchPoint::Input:
            return "An input handler";
        case DispatchPoint::Event:
            return "An event handler";
        case DispatchPoint::OnDisable:
            return "OnDisable";
        case DispatchPoint::OnDestroy:
            return "OnDestroy";
        case DispatchPoint::Pause:
            return "OnApplicationPause";
    }
    return "A call";
}

Scene::Scene() {
    if (!ActiveScene()) ActiveScene() = this;
}

// The work lists go before the objects: they hold references and plain pointers to components, and
// dropping a routine destroys its coroutine frame, whose locals may still refer to its owner.
Scene::~Scene() {
    changes_.clear();
    updateList_.clear();
    toStart_.clear();
    routines_.clear();
    delayed_.clear();
    roots_.clear();
    hidden_.clear();
    if (ActiveScene() == this) ActiveScene() = nullptr;
}

Scene* Scene::Active() { return ActiveScene(); }
void Scene::MakeActive() { ActiveScene() = this; }

SceneObject& Scene::CreateObject(const std::string& name, SceneObject* parent) {
    auto owned = std::make_unique<SceneObject>(*this, name);
    // Taken before the unique_ptr is moved away; the object itself does not move, so the reference
    // stays good for the caller.
    SceneObject& object = *owned;
    if (parent) {
        owned->parent_ = parent;
        parent->children_.push_back(std::move(owned));
        parent->ChildrenChanged();
        parent->LayoutChanged(LayoutChange::Children);
    } else {
        roots_.push_back(std::move(owned));
    }
    return object;
}

// Hidden objects live in a list of their own, which Unload does not walk and which comes after the
// ordinary roots in scene order.
SceneObject& Scene::CreateHiddenObject(const std::string& name) {
    auto owned = std::make_unique<SceneObject>(*this, name);
    owned->hidden_ = true;
    owned->persistent_ = true;
    SceneObject& object = *owned;
    hidden_.push_back(std::move(owned));
    return object;
}

// Hands ownership to the caller, who deletes the whole subtree by dropping the result. An object
// that is not a root in either list gives null.
std::unique_ptr<SceneObject> Scene::DetachRoot(SceneObject* root) {
    for (auto* list : {&roots_, &hidden_}) {
        auto it = std::find_if(list->begin(), list->end(),
                               [root](const auto& r) { return r.get() == root; });
        if (it != list->end()) {
            auto owned = std::move(*it);
            list->erase(it);
            return owned;
        }
    }
    return nullptr;
}

void Scene::AdoptRoot(std::unique_ptr<SceneObject> root) {
    root->parent_ = nullptr;
    (root->hidden_ ? hidden_ : roots_).push_back(std::move(root));
}

// Takes effect once. Objects built or cloned before it get their first activation here, and Clone
// reads loaded_ to know whether it has to activate the copy itself. The roots are walked from a
// snapshot, so an Awake may create further roots.
void Scene::Load() {
    if (loaded_) return;
    loaded_ = true;
    for (auto* root : roots())
        if (root->IsAlive() && root->activeSelf()) ActivateSubtree(*root);
    for (auto* root : hiddenObjects())
        if (root->IsAlive() && root->activeSelf()) ActivateSubtree(*root);
}

void Scene::Unload() {
    for (auto* root : roots())
        if (!root->persistent()) Destroy(*root);
    // Does nothing when Unload is called from inside a dispatched call; the objects then go with a
    // later flush.
    FlushDestroyed();
}

void Scene::TurnOn(Component& component) {
    if (!component.IsAlive()) return;
    if (!component.awoken_) {
        // Set before the call, so a nested TurnOn cannot run Awake a second time.
        component.awoken_ = true;
        Dispatch(&component, DispatchPoint::Awake, [&] { component.Awake(); });
    }
    // Checked after Awake, which may have destroyed or disabled the component. One that is
    // disabled or on an inactive object has had its Awake by now but gets no OnEnable yet.
    if (!component.IsAlive() || !component.enabled_ || component.on_) return;
    if (!component.object_->activeInHierarchy()) return;
    component.on_ = true;
    component.asleep_ = false;
    UpdateListing(component);
    // A component turned off and on again before its start can be queued twice; RunStarts tests
    // started_ before each call, so Start still runs once.
    if (!component.started_) toStart_.emplace_back(&component);
    Dispatch(&component, DispatchPoint::OnEnable, [&] { component.OnEnable(); });
}

void Scene::TurnOff(Component& component) {
    if (!component.on_) return;
    // Cleared before OnDisable runs, so a nested TurnOff returns at once. An entry left in
    // toStart_ is dropped by RunStarts, which tests on_.
    component.on_ = false;
    UpdateListing(component);
    Dispatch(&component, DispatchPoint::OnDisable, [&] { component.OnDisable(); });
}

void Scene::RequestActivation(SceneObject& object, bool active) {
    if (dispatchDepth_ > 0) {
        // Held as a Ref: if the object is destroyed before the replay, the change finds no target
        // and is skipped.
        changes_.push_back({active ? Change::Kind::Activate : Change::Kind::Deactivate,
                            Ref<SceneObject>(&object), nullptr});
        return;
    }
    if (active)
        ActivateSubtree(object);
    else
        DeactivateSubtree(object);
}

// Follows the same rule as RequestActivation for a single component: at once outside a dispatched
// call, queued inside one.
void Scene::RequestTurn(Component& component, bool on) {
    if (dispatchDepth_ > 0) {
        changes_.push_back({on ? Change::Kind::TurnOn : Change::Kind::TurnOff, nullptr,
                            Ref<Component>(&component)});
        return;
    }
    if (on)
        TurnOn(component);
    else
        TurnOff(component);
}

// Each change is replayed from the state the tree has now: an activation whose object has been
// switched off again since does nothing, a deactivation turns off whatever is still on below the
// object. Steps run here may ask for more changes; they join the end of the list.
void Scene::ApplyChanges() {
    applying_ = true;
    for (size_t i = 0; i < changes_.size(); ++i) {
        // Copied, because a step run below may append to changes_ and move its elements. The loop
        // goes by index and reads the size anew for the same reason.
        const Change change = changes_[i];
        switch (change.kind) {
            case Change::Kind::Activate:
                if (SceneObject* o = change.object.get()) ActivateSubtree(*o);
                break;
            case Change::Kind::Deactivate:
                if (SceneObject* o = change.object.get()) DeactivateSubtree(*o);
                break;
            case Change::Kind::TurnOn:
                if (Component* c = change.component.get()) TurnOn(*c);
                break;
            case Change::Kind::TurnOff:
                if (Component* c = change.component.get()) TurnOff(*c);
                break;
        }
    }
    changes_.clear();
    applying_ = false;
}

void Scene::ReportFault(Component* owner, DispatchPoint point, std::exception_ptr error) {
    const std::string what = WhatOf(error);
    // Without an owner there is nowhere to keep the time of the last line, so these failures are
    // logged each time.
    if (!owner || !owner->object_) {
        Log::Error("{0} failed: {1}", NameOf(point), what);
        return;
    }
    // One line a second for a component that keeps failing; the line says how many were left out.
    if (owner->faultLoggedAt_ >= 0 && unscaledTime_ - owner->faultLoggedAt_ < 1.0) {
        // With a line logged at 10.0 s, failures at 10.2 and 10.5 are counted only; one at 11.1 is
        // logged with "2 more failures" and the count starts again from zero. A negative
        // faultLoggedAt_ lets the line through.
        ++owner->faultsUnlogged_;
        return;
    }
    const uint32_t unlogged = std::exchange(owner->faultsUnlogged_, 0);
    owner->faultLoggedAt_ = unscaledTime_;
    const std::string line = fmt::format("{0} of {1} on {2} failed: {3}", NameOf(point),
                                         TypeName(*owner), owner->object_->path(), what);
    if (unlogged > 0)
        Log::Error("{0} ({1} more failures since the last line)", line, unlogged);
    else
        Log::Error(line);
}

void Scene::ActivateSubtree(SceneObject& object) {
    if (!object.activeInHierarchy()) return;
    // Awake/OnEnable may add components or children: walk by index and re-check each one.
    for (size_t i = 0; i < object.components_.size(); ++i) {
        // Refers to the component and not to its place in the list, so it stays valid when Awake
        // or OnEnable adds components and the list reallocates.
        Component& c = *object.components_[i];
        if (!object.activeInHierarchy()) return;
        TurnOn(c);
    }
    // Held as Refs, since activating one child may destroy or move a sibling. The test below skips
    // those, and children added after this point are not visited by this walk.
    std::vector<Ref<SceneObject>> children;
    for (auto* child : object.children()) children.emplace_back(child);
    for (auto& child : children)
        if (child && child->activeSelf() && child->parent() == &object) ActivateSubtree(*child);
}

void Scene::DeactivateSubtree(SceneObject& object) {
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        // Ends the routines of the component even when it was already off, and even if the object
        // is activated again before the next RunRoutines. TurnOff alone leaves the epoch as it is,
        // so disabling just the component lets its routines go on.
        ++c.routineEpoch_;
        TurnOff(c);
    }
    std::vector<Ref<SceneObject>> children;
    for (auto* child : object.children()) children.emplace_back(child);
    for (auto& child : children)
        if (child && child->parent() == &object) DeactivateSubtree(*child);
}

SceneObject& Scene::Clone(const SceneObject& original, SceneObject* parent) {
    std::unique_ptr<SceneObject> copy;
    {
        // The block limits how long the map is current: attaching and activating the copy must not
        // register references, as the code run then may make Refs of its own.
        CloneMap map;
        copy = CopyStructure(original, &map);
        // Waits until the whole subtree is copied, because a reference may point to a part that is
        // copied later than its holder.
        map.Remap();
    }
    SceneObject& object = *copy;
    object.parent_ = parent;
    if (parent) {
        parent->children_.push_back(std::move(copy));
        parent->ChildrenChanged();
    } else {
        roots_.push_back(std::move(copy));
    }
    object.LayoutChanged(LayoutChange::Geometry);
    if (parent) parent->LayoutChanged(LayoutChange::Children);
    // Inside a dispatched call this only queues the activation, so the caller may get the copy
    // back before its components have had Awake.
    if (loaded_ && object.activeInHierarchy()) RequestActivation(object, true);
    return object;
}

// The map is passed as void* because CloneMap is local to this file. Returns the copy without a
// parent; the caller attaches it.
std::unique_ptr<SceneObject> Scene::CopyStructure(const SceneObject& original, void* cloneMap) {
    auto& map = *static_cast<CloneMap*>(cloneMap);
    auto copy = std::make_unique<SceneObject>(*this, original.name());
    copy->activeSelf_ = original.activeSelf_;
    copy->hidden_ = original.hidden_;
    map.Map(original.handle(), copy->handle());
    for (const auto& c : original.components()) {
        // Destroyed components stay in the list until the flush and must not come back to life in
        // the copy.
        if (!c->IsAlive()) continue;
        // References copied in here register with the current map by address. The component stays
        // where it is when its owning pointer is moved into the list below, so those addresses
        // hold until Remap.
        auto cloned = c->CloneComponent();
        map.Map(c->handle(), cloned->handle());
        cloned->object_ = copy.get();
        copy->components_.push_back(std::move(cloned));
    }
    copy->RecomputeTraits();
    for (const auto& child : original.children_) {
        if (!child->IsAlive()) continue;
        auto childCopy = CopyStructure(*child, cloneMap);
        childCopy->parent_ = copy.get();
        copy->children_.push_back(std::move(childCopy));
    }
    return copy;
}

void Scene::Destroy(SceneObject& object) {
    // A second call, or a call for something below an object already destroyed, ends here, because
    // MarkDead has covered the whole subtree.
    if (!object.IsAlive()) return;
    UnlistSubtree(object);
    MarkDead(object);
    if (object.parent()) object.parent()->LayoutChanged(LayoutChange::Children);
    // From here the object is dead to every Ref but still in memory; its OnDisable and OnDestroy
    // run in the flush.
    destroyQueue_.push_back(&object);
}

void Scene::FinishDestroy(SceneObject& object) {
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        if (c.on_) {
            c.on_ = false;
            UpdateListing(c);
            Dispatch(&c, DispatchPoint::OnDisable, [&] { c.OnDisable(); });
        }
        // An object and its ancestor can both be queued, and then both walks pass here; the flag
        // keeps OnDestroy to one call.
        if (!c.destroyCalled_) {
            c.destroyCalled_ = true;
            // A component that never had its Awake gets no OnDestroy either.
            if (c.awoken_) Dispatch(&c, DispatchPoint::OnDestroy, [&] { c.OnDestroy(); });
        }
    }
    for (auto* child : object.children()) FinishDestroy(*child);
}

void Scene::FlushDestroyed() {
    // Inside a call out of the scene the objects stay until the end of the frame: whoever is
    // walking the tree may still hold them.
    if (dispatchDepth_ > 0) return;
    // OnDisable and OnDestroy may destroy further objects. Those land in the emptied queue and
    // form the next batch, so the loop runs until nothing is left.
    while (!destroyQueue_.empty()) {
        std::vector<SceneObject*> batch;
        batch.swap(destroyQueue_);
        for (auto* object : batch) FinishDestroy(*object);
        std::set<SceneObject*> inBatch(batch.begin(), batch.end());
        for (auto* object : batch) {
            bool ancestorQueued = false;
            for (auto* p = object->parent(); p; p = p->parent())
                if (inBatch.count(p)) ancestorQueued = true;
            // The ancestor owns this object and deletes it with itself. When a label and then its
            // panel were destroyed, the label is skipped and goes with the panel.
            if (ancestorQueued) continue;
            if (object->parent())
                object->parent()->DetachChild(object);
            else
                DetachRoot(object);
            // The unique_ptr returned above is dropped here, deleting the subtree.
        }
    }
}

// Visits parents before children and ordinary roots before hidden ones. The lists are walked in
// place, so visit must not add or remove objects.
void Scene::VisitActive(const std::function<bool(SceneObject&)>& visit) const {
    std::function<bool(SceneObject&)> walk = [&](SceneObject& o) {
        // An inactive or destroyed object hides everything below it, but true lets the walk go on
        // with its siblings; false ends the whole walk.
        if (!o.IsAlive() || !o.activeSelf()) return true;
        if (!visit(o)) return false;
        for (const auto& child : o.children_)
            if (!walk(*child)) return false;
        return true;
    };
    for (const auto& root : roots_)
        if (!walk(*root)) return;
    for (const auto& root : hidden_)
        if (!walk(*root)) return;
}

// Gives the first match in walk order, or null. Inactive objects, and those below them, are not
// found.
SceneObject* Scene::Find(const std::string& name) const {
    SceneObject* found = nullptr;
    VisitActive([&](SceneObject& o) {
        if (o.name() == name) found = &o;
        return found == nullptr;
    });
    return found;
}

// A snapshot, so callers can add or remove roots while they go through it.
std::vector<SceneObject*> Scene::roots() const {
    std::vector<SceneObject*> out;
    for (const auto& r : roots_) out.push_back(r.get());
    return out;
}

std::vector<SceneObject*> Scene::hiddenObjects() const {
    std::vector<SceneObject*> out;
    for (const auto& r : hidden_) out.push_back(r.get());
    return out;
}

void Scene::SetPaused(bool paused) {
    paused_ = paused;
    // Collected in full before the first call, since a handler may change the tree. Components
    // that are off or on inactive objects are told as well.
    std::vector<Ref<Component>> all;
    std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
        if (!o.IsAlive()) return;
        for (const auto& c : o.components_)
            if (c->IsAlive()) all.emplace_back(c.get());
        for (const auto& child : o.children_) collect(*child);
    };
    for (const auto& r : roots_) collect(*r);
    for (const auto& r : hidden_) collect(*r);
    for (auto& c : all)
        if (Component* component = c.get())
            Dispatch(component, DispatchPoint::Pause,
                     [&] { component->OnApplicationPause(paused); });
}

void Scene::StartRoutine(Component& owner, Routine routine) {
    // A routine is created suspended, so one that is refused here has run none of its body.
    if (routine.Done() || !owner.IsAlive()) return;
    RoutineEntry entry{Ref<Component>(&owner), owner.routineEpoch_, std::move(routine)};
    // The first stretch runs at once, inside this call; the routine is stored only if it then
    // waits.
    if (StepRoutine(entry)) Schedule(std::move(entry));
}

// Runs the routine to its next wait. False when it ended, threw, or was stopped while it ran.
bool Scene::StepRoutine(RoutineEntry& entry) {
    if (!Dispatch(entry.owner.get(), DispatchPoint::Routine, [&] { entry.routine.Resume(); }))
        return false;
    // Looked up again after the step, as the routine may have destroyed its owner or stopped
    // itself by raising the epoch.
    const Component* owner = entry.owner.get();
    return owner && owner->routineEpoch_ == entry.epoch && !entry.routine.Done();
}

void Scene::Schedule(RoutineEntry entry) {
    if (entry.routine.Done()) return;
    auto& promise = entry.routine.promise();
    // At time 3.0, WaitSeconds{2} is due at 5.0; a frame wait in frame 10 is due in frame 11. Even
    // a wait of zero seconds reached in RunRoutines resumes no earlier than the next frame,
    // because the entry joins the new list and not the batch being run.
    if (promise.wait == Routine::promise_type::Wait::Seconds)
        entry.resumeAt = time_ + promise.seconds;
    else
        entry.resumeFrame = frameCount_ + 1;
    routines_.push_back(std::move(entry));
}

// By epoch: every routine of the owner started before this call is dropped when it comes up,
// also the one that is running now and its siblings in this frame's batch.
void Scene::StopRoutines(Component& owner) { ++owner.routineEpoch_; }

void Scene::RunRoutines() {
    std::vector<RoutineEntry> current;
    // Leaves routines_ empty to collect what goes on waiting and what is started meanwhile.
    // Entries not moved back are destroyed with the batch, and their coroutine frames with them.
    current.swap(routines_);
    for (auto& entry : current) {
        Component* owner = entry.owner.get();
        if (!owner || owner->routineEpoch_ != entry.epoch || !owner->object().activeInHierarchy())
            continue;  // stopped, or gone with its object
        const auto wait = entry.routine.promise().wait;
        const bool due = wait == Routine::promise_type::Wait::Seconds
                             ? time_ >= entry.resumeAt
                             : frameCount_ >= entry.resumeFrame;
        if (!due) {
            routines_.push_back(std::move(entry));
            continue;
        }
        if (StepRoutine(entry)) Schedule(std::move(entry));
    }
}

// The delay counts scaled time. A zero delay asked for in Update runs later in the same frame;
// asked for in a delayed call, it waits for the next frame. The call is dropped if its owner is
// destroyed, but not by StopRoutines or by deactivation.
void Scene::Invoke(Component& owner, std::function<void()> call, float delaySeconds) {
    delayed_.push_back({Ref<Component>(&owner), time_ + delaySeconds, std::move(call)});
}

void Scene::RunDelayedCalls() {
    // Due calls are moved out before any runs, because a call may use Invoke and so change
    // delayed_. They run in the order they were asked for, not by due time.
    std::vector<DelayedCall> due;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (!it->owner) {
            it = delayed_.erase(it);
        } else if (time_ >= it->at) {
            due.push_back(std::move(*it));
            it = delayed_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& call : due)
        if (Component* owner = call.owner.get())
            Dispatch(owner, DispatchPoint::DelayedCall, call.call);
}

bool Scene::AddFrameHookOnce(const std::string& tag, std::function<void()> hook) {
    if (std::find(hookTags_.begin(), hookTags_.end(), tag) != hookTags_.end()) return false;
    hookTags_.push_back(tag);
    AddFrameHook(std::move(hook));
    return true;
}

// Hooks stay in the list and run again each frame, unlike the calls of AtEndOfFrameOnce, which run
// once.
void Scene::RunFrameHooks() {
    for (size_t i = 0; i < frameHooks_.size(); ++i) {
        auto& hook = frameHooks_[i];
        Dispatch(nullptr, DispatchPoint::FrameHook, [&] { hook(); });
    }
}

// The first call under a tag wins; later ones are dropped until it has been taken out to run.
void Scene::AtEndOfFrameOnce(const std::string& tag, std::function<void()> call) {
    for (const auto& pending : endOfFrame_)
        if (pending.tag == tag) return;
    endOfFrame_.push_back({tag, std::move(call)});
}

void Scene::RunEndOfFrameCalls() {
    std::vector<EndOfFrameCall> calls;
    // A call that asks for another one under its own tag is accepted, and that one runs in the
    // next frame.
    calls.swap(endOfFrame_);
    for (auto& call : calls) Dispatch(nullptr, DispatchPoint::FrameHook, call.call);
}

// Start: components on since the last frame, in scene order.
void Scene::RunStarts() {
    if (toStart_.empty()) return;
    std::vector<Ref<Component>> starting;
    starting.swap(toStart_);
    // Empties out dead references first, since the comparison below dereferences both sides.
    std::erase_if(starting, [](const Ref<Component>& c) { return !c || !c->on_ || c->started_; });
    // Mostly turned on in scene order already (an activation walks its subtree in order).
    const auto inOrder = [this](const Ref<Component>& a, const Ref<Component>& b) {
        return InSceneOrder(*a, *b);
    };
    if (!std::is_sorted(starting.begin(), starting.end(), inOrder))
        std::stable_sort(starting.begin(), starting.end(), inOrder);
    for (const auto& ref : starting) {
        Component* c = ref.get();
        // Tested again because an earlier Start may have turned this one off or destroyed it, or
        // the same component may have been queued twice.
        if (c && c->on_ && !c->started_) {
            c->started_ = true;
            Dispatch(c, DispatchPoint::Start, [c] { c->Start(); });
        }
    }
}

// Hidden roots rank after all ordinary ones: with three ordinary roots, the second hidden one
// ranks 4. A root in neither list ranks past both.
size_t Scene::RootRank(const SceneObject& root) const {
    for (size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].get() == &root) return i;
    for (size_t i = 0; i < hidden_.size(); ++i)
        if (hidden_[i].get() == &root) return roots_.size() + i;
    return roots_.size() + hidden_.size();
}

bool Scene::InSceneOrder(const Component& a, const Component& b) const {
    const SceneObject* x = a.object_;
    const SceneObject* y = b.object_;
    if (x == y) {
        for (const auto& c : x->components_) {
            // Comparing a component with itself gives false, as the sorting and searching
            // algorithms require of an ordering.
            if (c.get() == &a) return c.get() != &b;
            if (c.get() == &b) return false;
        }
        return false;
    }
    auto depth = [](const SceneObject* o) {
        size_t d = 0;
        for (; o->parent_; o = o->parent_) ++d;
        return d;
    };
    // The deeper side is lifted to the level of the other, then both climb until they are
    // siblings. For a on root/panel/label and b on root/header, a is lifted to panel, and the
    // slots of panel and header decide.
    size_t dx = depth(x), dy = depth(y);
    // An object's components come before everything below it.
    for (; dx > dy; --dx)
        if ((x = x->parent_) == y) return false;
    // Reaching x means b lies below a's object, so a comes first.
    for (; dy > dx; --dy)
        if ((y = y->parent_) == x) return true;
    while (x->parent_ != y->parent_) {
        x = x->parent_;
        y = y->parent_;
    }
    if (x->parent_) return x->Slot() < y->Slot();
    return RootRank(*x) < RootRank(*y);
}

// Decides membership in the update list from the current state alone, so it can be called after
// any change and as often as needed. Components not yet started are listed too; RunUpdates passes
// over them.
void Scene::UpdateListing(Component& component) {
    const bool wanted = component.on_ && !component.asleep_ && component.IsAlive() &&
                        component.object_ && component.HasUpdate();
    if (wanted && !component.listed_)
        List(component);
    else if (!wanted && component.listed_)
        Unlist(component);
}

// The binary search needs the list to be in scene order already.
void Scene::List(Component& component) {
    auto at = std::upper_bound(
        updateList_.begin(), updateList_.end(), &component,
        [this](const Component* a, const Component* b) { return InSceneOrder(*a, *b); });
    updateList_.insert(at, &component);
    component.listed_ = true;
}

void Scene::Unlist(Component& component) {
    component.listed_ = false;
    auto at = std::lower_bound(
        updateList_.begin(), updateList_.end(), &component,
        [this](const Component* a, const Component* b) { return InSceneOrder(*a, *b); });
    // If the tree has changed so that the search misses, a plain scan still finds the entry; a
    // pointer left behind would outlive its component.
    if (at == updateList_.end() || *at != &component)
        at = std::find(updateList_.begin(), updateList_.end(), &component);
    if (at != updateList_.end()) updateList_.erase(at);
}

// Returns what it took out, in a form that Relist accepts to put it back.
std::vector<Component*> Scene::UnlistSubtree(SceneObject& object) {
    std::vector<Component*> out;
    if (updateList_.empty()) return out;
    // Takes itself as a parameter because a lambda has no name to call itself by.
    auto walk = [&](auto& self, SceneObject& o) -> void {
        for (const auto& c : o.components_)
            if (c->listed_) out.push_back(c.get());
        for (const auto& child : o.children_) self(self, *child);
    };
    walk(walk, object);
    for (Component* c : out) Unlist(*c);
    return out;
}

// Goes through UpdateListing, so a component turned off or destroyed meanwhile stays out, and the
// others land where the tree has them now.
void Scene::Relist(const std::vector<Component*>& components) {
    for (Component* c : components) UpdateListing(*c);
}

// Update: every component that is on, awake and started, from the list as the walk began; one
// that turns off, sleeps or goes meanwhile is skipped, one that turns on waits for the next frame.
void Scene::RunUpdates() {
    std::vector<Component*> walk;
    walk.swap(walk_);  // keeps the capacity from frame to frame
    walk.assign(updateList_.begin(), updateList_.end());
    const float dt = deltaTime_;
    for (Component* c : walk) {
        // Objects are freed only at the end of the frame: a component gone since is still there.
        if (c->IsAlive() && c->on_ && c->started_ && !c->asleep_)
            Dispatch(c, DispatchPoint::Update, [c, dt] { c->Update(dt); });
    }
    walk.clear();
    walk_.swap(walk);
}

// Uses the same tests as RunRoutines and RunDelayedCalls, so work that would be dropped there does
// not count as pending.
bool Scene::TimedWorkPending() const {
    for (const auto& entry : routines_) {
        const Component* owner = entry.owner.get();
        if (owner && owner->routineEpoch_ == entry.epoch && owner->object().activeInHierarchy())
            return true;
    }
    for (const auto& call : delayed_)
        if (call.owner) return true;
    return false;
}

// Tells how long the caller may wait, in unscaled seconds: 0 for a frame at once, kNoFrameNeeded
// when nothing is due by itself.
double Scene::NextFrameIn() const {
    if (frameRequested_ || !toStart_.empty() || keysPending_ != 0 || !endOfFrame_.empty() ||
        !destroyQueue_.empty() || !changes_.empty())
        return 0;
    if (tasks_ && tasks_->MainPending()) return 0;
    // A change marked for the layout (the marks climb to the root of a UI tree) waits for the
    // next frame's pass.
    for (const auto* list : {&roots_, &hidden_})
        for (const auto& root : *list)
            if (root->layoutMarks() != 0 && (root->layoutTraits() & kLayoutRead) &&
                root->IsAlive() && root->activeSelf())
                return 0;
    double due = kNoFrameNeeded;
    for (const auto& entry : routines_) {
        const Component* owner = entry.owner.get();
        if (!owner || owner->routineEpoch_ != entry.epoch || !owner->object().activeInHierarchy())
            continue;  // dropped when it comes up
        // A routine waiting for the next frame needs that frame straight away.
        if (entry.routine.promise().wait != Routine::promise_type::Wait::Seconds) return 0;
        due = std::min(due, entry.resumeAt);
    }
    for (const auto& call : delayed_)
        if (call.owner) due = std::min(due, call.at);
    for (const Component* c : updateList_) {
        // Skipped because RunUpdates would pass over it too; one waiting for its start has made
        // the answer 0 above, through toStart_.
        if (!c->started_) continue;
        due = std::min(due, c->NextUpdateDue());
        if (due <= time_) return 0;
    }
    if (due <= time_) return 0;
    // With the time scale at zero, scaled time stands still and no due time is ever reached. The
    // negated test also catches a value that is not a number.
    if (due == kNoFrameNeeded || !(timeScale_ > 0)) return kNoFrameNeeded;
    // Turns scaled time back into real time: due at 11 with the time at 10 and a scale of 0.5
    // gives 2 seconds.
    return (due - time_) / timeScale_;
}

void Scene::Frame(float unscaledDeltaSeconds) {
    inFrame_ = true;
    // Cleared at the start, so a request made during this frame still leads to another one.
    frameRequested_ = false;
    ++frameCount_;
    unscaledDeltaTime_ = unscaledDeltaSeconds;
    unscaledTime_ += unscaledDeltaSeconds;
    deltaTime_ = unscaledDeltaSeconds * timeScale_;
    time_ += deltaTime_;
    // Moved over once, so every step of this frame sees the same keys, and keys that arrive
    // meanwhile count for the next frame.
    keysThisFrame_ = keysPending_;
    keysPending_ = 0;

    // Components turned on since the last frame start before any posted completion runs: a
    // manager that subscribes in Start hears of what arrives by the same frame's completions
    // (a link the app was started with, before the answer that fills the lists). What those
    // completions turn on starts in this frame too.
    RunStarts();
    if (tasks_)
        tasks_->DrainMain([this](std::function<void()>& call) {
            Dispatch(nullptr, DispatchPoint::PostedCall, call);
        });
    RunStarts();
    // Runs after both passes of starts, so a component started in this frame also gets its first
    // update in it.
    RunUpdates();
    RunRoutines();
    RunDelayedCalls();
    RunFrameHooks();
    RunEndOfFrameCalls();
    // Comes after all calls of the frame, which is what lets the steps above hold plain pointers
    // to objects destroyed along the way.
    FlushDestroyed();
    keysThisFrame_ = 0;
    inFrame_ = false;
}

}  // namespace kavlo
