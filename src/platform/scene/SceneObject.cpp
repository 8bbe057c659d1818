/*
 * Keeps a node of the scene tree consistent while it is switched, reordered, moved or marked for
 * layout. A move takes the subtree off the scene's update list, edits the owning vectors,
 * invalidates the sibling numbers, and only then lists the components again and marks the layout.
 * Layout marks climb from the changed object through its ancestors, leaving on each parent a list
 * of marked children for the layout pass to take. Cached placements are tracked by a similar list
 * per parent. Both lists hold raw pointers, with a flag on the child telling whether it is listed,
 * so list and flag must change together.
 */
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <stdexcept>

#include "platform/scene/Scene.h"

namespace kavlo {

SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {
    handle_->object = this;
}

// Children go before this object's own components. Every component's handle is marked dead before
// the first component is destroyed, so none is still flagged alive while a neighbour's destructor
// runs.
SceneObject::~SceneObject() {
    handle_->alive = false;
    children_.clear();
    for (auto& c : components_) c->handle()->alive = false;
    components_.clear();
}

bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->activeSelf_ || !o->IsAlive()) return false;
    return true;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    const bool was = activeInHierarchy();
    activeSelf_ = active;
    const bool now = activeInHierarchy();
    LayoutChanged(LayoutChange::Geometry);
    if (parent_) parent_->LayoutChanged(LayoutChange::Children);
    // Under an inactive parent the flag flips but `was` and `now` are both false, so no steps are
    // requested; they come when the parent turns on. Before loading, Scene::Load runs the creation
    // steps instead.
    if (!scene_->loaded() || was == now) return;
    scene_->RequestActivation(*this, now);
}

std::string SceneObject::path() const {
    std::string out = name_;
    for (const SceneObject* o = parent_; o; o = o->parent_) out = o->name_ + "/" + out;
    return out;
}

std::vector<SceneObject*> SceneObject::children() const {
    std::vector<SceneObject*> out;
    out.reserve(children_.size());
    for (const auto& c : children_) out.push_back(c.get());
    return out;
}

std::vector<SceneObject*> SceneObject::LiveChildren() const {
    std::vector<SceneObject*> out;
    for (const auto& c : children_)
        if (c->IsAlive()) out.push_back(c.get());
    return out;
}

size_t SceneObject::siblingIndex() const {
    if (!parent_) {
        auto roots = scene_->roots();
        // A top-level object that roots() does not list gets the number of roots, one past the
        // last index.
        return static_cast<size_t>(std::find(roots.begin(), roots.end(), this) - roots.begin());
    }
    for (size_t i = 0; i < parent_->children_.size(); ++i)
        if (parent_->children_[i].get() == this) return i;
    return 0;
}

// Needs a parent. The first call after a change numbers all the siblings; later calls just read
// the stored number, which keeps sorting by it cheap.
size_t SceneObject::Slot() const {
    if (!parent_->childSlotsValid_) {
        for (size_t i = 0; i < parent_->children_.size(); ++i)
            parent_->children_[i]->slot_ = static_cast<uint32_t>(i);
        parent_->childSlotsValid_ = true;
    }
    return slot_;
}

void SceneObject::SetAsFirstSibling() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& c) { return c.get() == this; });
    if (it != siblings.begin()) {
        // The update list is kept in scene order, so the subtree leaves it while the old order
        // still holds. With siblings A, B, C, moving C then gives C, A, B.
        const auto moved = scene_->UnlistSubtree(*this);
        std::rotate(siblings.begin(), it, it + 1);
        parent_->ChildrenChanged();
        scene_->Relist(moved);
    }
    parent_->LayoutChanged(LayoutChange::Children);
}

void SceneObject::SetAsLastSibling() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& c) { return c.get() == this; });
    if (it + 1 != siblings.end()) {
        const auto moved = scene_->UnlistSubtree(*this);
        std::rotate(it, it + 1, siblings.end());
        parent_->ChildrenChanged();
        scene_->Relist(moved);
    }
    parent_->LayoutChanged(LayoutChange::Children);
}

void SceneObject::SetParent(SceneObject* parent) {
    if (parent == parent_) {
        SetAsLastSibling();
        return;
    }
    // IsDescendantOf counts the object itself, so this also refuses making it its own parent. The
    // throw comes before anything has changed.
    if (parent && parent->IsDescendantOf(*this))
        throw std::logic_error("An object cannot become a child of its own descendant");
    const bool was = activeInHierarchy();
    // The old parent must be marked while parent_ still points to it.
    if (parent_) parent_->LayoutChanged(LayoutChange::Children);
    const auto moved = scene_->UnlistSubtree(*this);
    std::unique_ptr<SceneObject> self =
        parent_ ? parent_->DetachChild(this) : scene_->DetachRoot(this);
    parent_ = parent;
    if (parent) {
        parent->children_.push_back(std::move(self));
        parent->ChildrenChanged();
    } else {
        scene_->AdoptRoot(std::move(self));
    }
    scene_->Relist(moved);
    const bool now = activeInHierarchy();
    // DetachChild took this object off the old parent's cached list, so a later drop from there
    // would not reach it.
    DropCachedFrames();
    LayoutChanged(LayoutChange::Geometry);
    if (parent_) parent_->LayoutChanged(LayoutChange::Children);
    // Comes last because the steps may run at once and must find the object in its new place.
    if (scene_->loaded() && was != now) scene_->RequestActivation(*this, now);
}

SceneObject* SceneObject::FindChild(const std::string& name) const {
    for (const auto& c : children_)
        if (c->IsAlive() && c->name_ == name) return c.get();
    return nullptr;
}

bool SceneObject::IsDescendantOf(const SceneObject& ancestor) const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (o == &ancestor) return true;
    return false;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    component->object_ = this;
    Component& c = *component;
    components_.push_back(std::move(component));
    traits_ |= c.LayoutTraits();
    if (c.LayoutTraits() & kLayoutRead) {
        DropCachedFrames();
        LayoutChanged(LayoutChange::Geometry);
    }
    if (scene_->loaded() && activeInHierarchy()) scene_->RequestTurn(c, true);
}

std::unique_ptr<SceneObject> SceneObject::DetachChild(SceneObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    std::unique_ptr<SceneObject> owned = std::move(*it);
    children_.erase(it);
    ChildrenChanged();
    // The old parent's lists must not keep a pointer to a child it no longer owns. The child's own
    // marks stay on it.
    if (owned->noted_) {
        std::erase(markedChildren_, owned.get());
        owned->noted_ = false;
    }
    std::erase(passChildren_, owned.get());
    if (owned->cacheNoted_) {
        std::erase(cachedChildren_, owned.get());
        owned->cacheNoted_ = false;
    }
    owned->parent_ = nullptr;
    return owned;
}

// Several components can share a trait bit, so the bits are gathered again from the live ones
// rather than cleared one by one.
void SceneObject::RecomputeTraits() {
    traits_ = 0;
    for (const auto& c : components_)
        if (c->IsAlive()) traits_ |= c->LayoutTraits();
}

void SceneObject::AddLayoutMarks(uint8_t marks) {
    // No early return when the marks are there already: an inactive subtree keeps its marks
    // while the pass skips it, so its ancestors may have lost theirs.
    marks_ |= marks;
    // An object that carries marks is on its parent's list of marked children.
    SceneObject* child = this;
    for (SceneObject* o = parent_; o; child = o, o = o->parent_) {
        // Noting comes before the stop: a parent that already has kLayoutBelow because of one
        // child must still list a second one.
        o->NoteMarkedChild(*child);
        if (o->marks_ & kLayoutBelow) break;
        o->marks_ |= kLayoutBelow;
    }
}

void SceneObject::NoteMarkedChild(SceneObject& child) {
    if (child.noted_) return;
    child.noted_ = true;
    markedChildren_.push_back(&child);
}

std::vector<SceneObject*> SceneObject::TakeMarkedChildren() {
    std::vector<SceneObject*> out;
    out.swap(markedChildren_);
    // Clearing the flags lets a child marked again during the pass be listed anew. Marks arrive in
    // order of change, hence the sort.
    for (SceneObject* child : out) child->noted_ = false;
    if (out.size() > 1)
        std::sort(out.begin(), out.end(),
                  [](const SceneObject* a, const SceneObject* b) { return a->Slot() < b->Slot(); });
    return out;
}

void SceneObject::KeepPassChildren(std::vector<SceneObject*> children) {
    for (SceneObject* child : children)
        if (child->marks_) NoteMarkedChild(*child);
    passChildren_ = std::move(children);
}

void SceneObject::LayoutChanged(LayoutChange change) {
    uint8_t own = 0;
    switch (change) {
        case LayoutChange::Geometry:
            own = kLayoutSubtree;
            break;
        case LayoutChange::Content:
        case LayoutChange::Children:
            own = kLayoutSelf;
            break;
        case LayoutChange::Position:
            // A rectangle that places itself puts itself back.
            if (traits_ & kOwnsPlacement) own = kLayoutSelf;
            break;
    }
    if (own) AddLayoutMarks(own);
    // The groups above whose sizes follow this object's size place their children again; a
    // move only concerns the group that placed it.
    SceneObject* o = this;
    // Stops at the first parent that is not a group. For a text in a row in a column, both groups,
    // a Content change marks row and column, a Position change only the row.
    while (o->parent_ && (o->parent_->traits_ & kPlacesChildren)) {
        o = o->parent_;
        o->AddLayoutMarks(kLayoutSelf);
        if (change == LayoutChange::Position) break;
    }
    for (SceneObject* k = this; k; k = k->parent_)
        if (k->traits_ & kKeepsContent) {
            k->AddLayoutMarks(kLayoutKeep);
            break;
        }
}

void SceneObject::SetFrameCached() {
    frameCached_ = true;
    // A child dropped on its own stays on the parent's list with cacheNoted_ set, so caching it
    // again adds no duplicate.
    if (parent_ && !cacheNoted_) {
        cacheNoted_ = true;
        parent_->cachedChildren_.push_back(this);
    }
}

void SceneObject::DropCachedFrames() {
    frameCached_ = false;
    std::vector<SceneObject*> cached;
    cached.swap(cachedChildren_);
    for (SceneObject* child : cached) {
        child->cacheNoted_ = false;
        if (child->frameCached_) child->DropCachedFrames();
    }
    // Keeps the list's room for the next caches.
    cached.clear();
    if (cachedChildren_.empty()) cachedChildren_.swap(cached);
}

}  // namespace kavlo
