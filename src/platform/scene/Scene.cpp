#include "platform/scene/Scene.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/tasks/TaskSystem.h"

namespace kavlo {

namespace {

Scene*& ActiveScene() {
    static Scene* active = nullptr;
    return active;
}

// Collects the references copied into a clone and re-points those that target the original.
class CloneMap : public CloneContext {
public:
    CloneMap() { SetCurrent(this); }
    ~CloneMap() override { SetCurrent(nullptr); }
    void Register(HandlePtr* slot) override { slots_.push_back(slot); }
    void Map(const HandlePtr& from, const HandlePtr& to) { map_[from.get()] = to; }
    void Remap() {
        SetCurrent(nullptr);
        for (HandlePtr* slot : slots_) {
            auto it = map_.find(slot->get());
            if (it != map_.end()) *slot = it->second;
        }
    }

private:
    std::vector<HandlePtr*> slots_;
    std::unordered_map<Handle*, HandlePtr> map_;
};

void MarkDead(SceneObject& object) {
    object.handle()->alive = false;
    for (const auto& c : object.components()) c->handle()->alive = false;
    for (auto* child : object.children()) MarkDead(*child);
}

}  // namespace

Scene::Scene() {
    if (!ActiveScene()) ActiveScene() = this;
}

Scene::~Scene() {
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
    SceneObject& object = *owned;
    if (parent) {
        owned->parent_ = parent;
        parent->children_.push_back(std::move(owned));
    } else {
        roots_.push_back(std::move(owned));
    }
    return object;
}

SceneObject& Scene::CreateHiddenObject(const std::string& name) {
    auto owned = std::make_unique<SceneObject>(*this, name);
    owned->hidden_ = true;
    owned->persistent_ = true;
    SceneObject& object = *owned;
    hidden_.push_back(std::move(owned));
    return object;
}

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
    FlushDestroyed();
}

void Scene::Awaken(Component& component) {
    if (component.awoken_) return;
    component.awoken_ = true;
    component.Awake();
}

void Scene::TurnOn(Component& component) {
    if (!component.IsAlive()) return;
    Awaken(component);
    if (!component.IsAlive() || !component.enabled_ || component.on_) return;
    if (!component.object_->activeInHierarchy()) return;
    component.on_ = true;
    component.OnEnable();
}

void Scene::TurnOff(Component& component) {
    if (!component.on_) return;
    component.on_ = false;
    component.OnDisable();
}

void Scene::ActivateSubtree(SceneObject& object) {
    if (!object.activeInHierarchy()) return;
    // Awake/OnEnable may add components or children: walk by index and re-check each one.
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        if (!object.activeInHierarchy()) return;
        TurnOn(c);
    }
    std::vector<Ref<SceneObject>> children;
    for (auto* child : object.children()) children.emplace_back(child);
    for (auto& child : children)
        if (child && child->activeSelf() && child->parent() == &object) ActivateSubtree(*child);
}

void Scene::DeactivateSubtree(SceneObject& object) {
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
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
        CloneMap map;
        copy = CopyStructure(original, &map);
        map.Remap();
    }
    SceneObject& object = *copy;
    object.parent_ = parent;
    if (parent)
        parent->children_.push_back(std::move(copy));
    else
        roots_.push_back(std::move(copy));
    if (loaded_ && object.activeInHierarchy()) ActivateSubtree(object);
    return object;
}

std::unique_ptr<SceneObject> Scene::CopyStructure(const SceneObject& original, void* cloneMap) {
    auto& map = *static_cast<CloneMap*>(cloneMap);
    auto copy = std::make_unique<SceneObject>(*this, original.name());
    copy->activeSelf_ = original.activeSelf_;
    copy->hidden_ = original.hidden_;
    map.Map(original.handle(), copy->handle());
    for (const auto& c : original.components()) {
        if (!c->IsAlive()) continue;
        auto cloned = c->CloneComponent();
        map.Map(c->handle(), cloned->handle());
        cloned->object_ = copy.get();
        copy->components_.push_back(std::move(cloned));
    }
    for (const auto& child : original.children_) {
        if (!child->IsAlive()) continue;
        auto childCopy = CopyStructure(*child, cloneMap);
        childCopy->parent_ = copy.get();
        copy->children_.push_back(std::move(childCopy));
    }
    return copy;
}

void Scene::Destroy(SceneObject& object) {
    if (!object.IsAlive()) return;
    MarkDead(object);
    destroyQueue_.push_back(&object);
}

void Scene::FinishDestroy(SceneObject& object) {
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        if (c.on_) {
            c.on_ = false;
            c.OnDisable();
        }
        if (!c.destroyCalled_) {
            c.destroyCalled_ = true;
            if (c.awoken_) c.OnDestroy();
        }
    }
    for (auto* child : object.children()) FinishDestroy(*child);
}

void Scene::FlushDestroyed() {
    while (!destroyQueue_.empty()) {
        std::vector<SceneObject*> batch;
        batch.swap(destroyQueue_);
        for (auto* object : batch) FinishDestroy(*object);
        std::set<SceneObject*> inBatch(batch.begin(), batch.end());
        for (auto* object : batch) {
            bool ancestorQueued = false;
            for (auto* p = object->parent(); p; p = p->parent())
                if (inBatch.count(p)) ancestorQueued = true;
            if (ancestorQueued) continue;
            if (object->parent())
                object->parent()->DetachChild(object);
            else
                DetachRoot(object);
            // The unique_ptr returned above is dropped here, deleting the subtree.
        }
    }
}

void Scene::VisitActive(const std::function<bool(SceneObject&)>& visit) const {
    std::function<bool(SceneObject&)> walk = [&](SceneObject& o) {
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

SceneObject* Scene::Find(const std::string& name) const {
    SceneObject* found = nullptr;
    VisitActive([&](SceneObject& o) {
        if (o.name() == name) found = &o;
        return found == nullptr;
    });
    return found;
}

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
        if (c) c->OnApplicationPause(paused);
}

void Scene::StartRoutine(Component& owner, Routine routine) {
    if (routine.Done() || !owner.IsAlive()) return;
    RoutineEntry entry{Ref<Component>(&owner), owner.routineEpoch_, std::move(routine)};
    entry.routine.Resume();
    Schedule(std::move(entry));
}

void Scene::Schedule(RoutineEntry entry) {
    if (entry.routine.Done()) return;
    auto& promise = entry.routine.promise();
    if (promise.wait == Routine::promise_type::Wait::Seconds)
        entry.resumeAt = time_ + promise.seconds;
    else
        entry.resumeFrame = frameCount_ + 1;
    routines_.push_back(std::move(entry));
}

void Scene::StopRoutines(Component& owner) {
    std::erase_if(routines_, [&](const RoutineEntry& e) { return e.owner.get() == &owner; });
}

void Scene::RunRoutines() {
    std::vector<RoutineEntry> current;
    current.swap(routines_);
    for (auto& entry : current) {
        Component* owner = entry.owner.get();
        if (!owner || owner->routineEpoch_ != entry.epoch || !owner->object().activeInHierarchy())
            continue;  // stopped with its object
        const auto wait = entry.routine.promise().wait;
        const bool due = wait == Routine::promise_type::Wait::Seconds ? time_ >= entry.resumeAt
                                                                      : frameCount_ >= entry.resumeFrame;
        if (!due) {
            routines_.push_back(std::move(entry));
            continue;
        }
        entry.routine.Resume();
        Schedule(std::move(entry));
    }
}

void Scene::Invoke(Component& owner, std::function<void()> call, float delaySeconds) {
    delayed_.push_back({Ref<Component>(&owner), time_ + delaySeconds, std::move(call)});
}

void Scene::RunDelayedCalls() {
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
        if (call.owner) call.call();
}

void Scene::CollectOn(SceneObject& object, bool started) {
    if (!object.activeSelf_ || !object.IsAlive()) return;
    for (const auto& c : object.components_)
        if (c->on_ && c->started_ == started) walk_.push_back(c.get());
    for (const auto& child : object.children_) CollectOn(*child, started);
}

bool Scene::AddFrameHookOnce(const std::string& tag, std::function<void()> hook) {
    if (std::find(hookTags_.begin(), hookTags_.end(), tag) != hookTags_.end()) return false;
    hookTags_.push_back(tag);
    AddFrameHook(std::move(hook));
    return true;
}

void Scene::RunFrameHooks() {
    for (size_t i = 0; i < frameHooks_.size(); ++i) frameHooks_[i]();
}

void Scene::Frame(float unscaledDeltaSeconds) {
    inFrame_ = true;
    ++frameCount_;
    unscaledDeltaTime_ = unscaledDeltaSeconds;
    deltaTime_ = unscaledDeltaSeconds * timeScale_;
    time_ += deltaTime_;
    keysThisFrame_ = keysPending_;
    keysPending_ = 0;

    if (tasks_) tasks_->DrainMain();

    // Start: components on since the last frame.
    walk_.clear();
    for (const auto& root : roots_) CollectOn(*root, false);
    for (const auto& root : hidden_) CollectOn(*root, false);
    for (size_t i = 0; i < walk_.size(); ++i) {
        Component* c = walk_[i];
        if (c->IsAlive() && c->on_ && !c->started_) {
            c->started_ = true;
            c->Start();
        }
    }

    // Update: every component that is on and started.
    walk_.clear();
    for (const auto& root : roots_) CollectOn(*root, true);
    for (const auto& root : hidden_) CollectOn(*root, true);
    for (size_t i = 0; i < walk_.size(); ++i) {
        Component* c = walk_[i];
        if (c->IsAlive() && c->on_) c->Update(deltaTime_);
    }

    RunRoutines();
    RunDelayedCalls();
    RunFrameHooks();
    FlushDestroyed();
    keysThisFrame_ = 0;
    inFrame_ = false;
}

}  // namespace kavlo
