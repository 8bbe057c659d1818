#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <stdexcept>

#include "platform/scene/Scene.h"

namespace kavlo {

SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {
    handle_->object = this;
}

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
    scene_->TreeChanged();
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
        return static_cast<size_t>(std::find(roots.begin(), roots.end(), this) - roots.begin());
    }
    for (size_t i = 0; i < parent_->children_.size(); ++i)
        if (parent_->children_[i].get() == this) return i;
    return 0;
}

void SceneObject::SetAsFirstSibling() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& c) { return c.get() == this; });
    std::rotate(siblings.begin(), it, it + 1);
    scene_->TreeChanged();
}

void SceneObject::SetAsLastSibling() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& c) { return c.get() == this; });
    std::rotate(it, it + 1, siblings.end());
    scene_->TreeChanged();
}

void SceneObject::SetParent(SceneObject* parent) {
    if (parent == parent_) {
        SetAsLastSibling();
        return;
    }
    if (parent && parent->IsDescendantOf(*this))
        throw std::logic_error("An object cannot become a child of its own descendant");
    const bool was = activeInHierarchy();
    std::unique_ptr<SceneObject> self =
        parent_ ? parent_->DetachChild(this) : scene_->DetachRoot(this);
    parent_ = parent;
    if (parent)
        parent->children_.push_back(std::move(self));
    else
        scene_->AdoptRoot(std::move(self));
    const bool now = activeInHierarchy();
    scene_->TreeChanged();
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
    scene_->TreeChanged();
    if (scene_->loaded() && activeInHierarchy()) scene_->RequestTurn(c, true);
}

std::unique_ptr<SceneObject> SceneObject::DetachChild(SceneObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    std::unique_ptr<SceneObject> owned = std::move(*it);
    children_.erase(it);
    owned->parent_ = nullptr;
    scene_->TreeChanged();
    return owned;
}

}  // namespace kavlo
