#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Handle.h"

namespace kavlo {

class Scene;

// An object of the scene tree: a name, an active flag, a parent, children in order, components.
// Active in hierarchy = its own flag and every ancestor's. Objects are created and owned by the
// scene (Scene::CreateObject, Scene::Clone) and removed by Scene::Destroy.
class SceneObject : public Entity {
  public:
    SceneObject(Scene& scene, std::string name);
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // The names from the top of the tree down to this object, joined with "/".
    std::string path() const;

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    // Turns the object on or off; components below it get their steps as the contract says.
    void SetActive(bool active);

    SceneObject* parent() const { return parent_; }
    size_t childCount() const { return children_.size(); }
    SceneObject* child(size_t index) const { return children_.at(index).get(); }
    std::vector<SceneObject*> children() const;
    // Children not destroyed, in order.
    std::vector<SceneObject*> LiveChildren() const;
    // Calls `visit(SceneObject&)` for each child not destroyed, in order, without building a list.
    // The children must not change meanwhile.
    template <typename Visit>
    void ForEachLiveChild(Visit&& visit) const {
        for (const auto& child : children_)
            if (child->IsAlive()) visit(*child);
    }
    size_t siblingIndex() const;
    void SetAsFirstSibling();
    void SetAsLastSibling();
    // Moves the object under another parent (or to the top level with nullptr), as its last child.
    void SetParent(SceneObject* parent);
    // The first direct child with this name, or nullptr.
    SceneObject* FindChild(const std::string& name) const;
    bool IsDescendantOf(const SceneObject& ancestor) const;

    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& component = *owned;
        Attach(std::move(owned));
        return component;
    }
    // The first live component of type T or derived from it, found without a cast per call (As).
    template <typename T>
    T* GetComponent() const {
        for (const auto& c : components_)
            if (T* t = As<T>(c.get()); t && t->IsAlive()) return t;
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (T* t = As<T>(c.get()); t && t->IsAlive()) out.push_back(t);
        return out;
    }
    // The component as a T, or nullptr: by its type tag, and for a base class T by what the first
    // cast of a component of the same class found (a class's bases never change).
    template <typename T>
    static T* As(Component* component) {
        const void* tag = component->TypeTag();
        if (tag == TypeTagOf<T>()) return static_cast<T*>(component);
        if constexpr (std::is_final_v<T>) {
            return nullptr;
        } else if constexpr (!std::is_base_of_v<Component, T>) {
            return dynamic_cast<T*>(component);  // an interface beside Component
        } else {
            thread_local std::vector<std::pair<const void*, bool>> known;
            for (const auto& [t, is] : known)
                if (t == tag) return is ? static_cast<T*>(component) : nullptr;
            T* cast = dynamic_cast<T*>(component);
            known.emplace_back(tag, cast != nullptr);
            return cast;
        }
    }
    // This object's and its descendants' components of type T, in tree order.
    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = true) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <typename T>
    T* GetComponentInChildren() const {
        auto all = GetComponentsInChildren<T>(false);
        return all.empty() ? nullptr : all.front();
    }
    template <typename T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->parent_)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Hidden objects are not listed in the scene and never unloaded.
    bool hidden() const { return hidden_; }
    // Persistent objects survive Scene::Unload.
    bool persistent() const { return persistent_; }
    void MarkPersistent() { persistent_ = true; }

    Scene& scene() const { return *scene_; }

    // Layout bookkeeping: a change marks what the layout must do again, and the layout pass
    // takes the marks as it walks. Marks on an object:
    enum LayoutMark : uint8_t {
        kLayoutSubtree = 1,  // lay out the object and everything below it
        kLayoutSelf = 2,     // its own preferred size, fitters and group (children as marked)
        kLayoutKeep = 4,     // its scroll view or page view puts its content in range again
        kLayoutBelow = 8,    // an object below carries marks
    };
    // Marks what a change of this object affects: the object itself (see LayoutChange), the
    // layout groups above it whose sizes follow it, and the nearest scroll view or page view
    // at or above it. O(depth).
    void LayoutChanged(LayoutChange change);
    uint8_t layoutMarks() const { return marks_; }
    // Returns the marks and clears them; they stay readable as the pass marks until
    // TakePassMarks (a layout pass takes them in its first walk and reads them in its second).
    uint8_t TakeLayoutMarks() { return passMarks_ = std::exchange(marks_, 0); }
    uint8_t TakePassMarks() { return std::exchange(passMarks_, 0); }
    uint8_t passMarks() const { return passMarks_; }
    // The children that were given marks since the pass last asked, in order (the pass walks
    // these rather than every child: a long list with one marked item costs that item). Those
    // that keep their marks through the pass (an inactive one it skips) stay on the list.
    std::vector<SceneObject*> TakeMarkedChildren();
    // Called by the pass after its walk below: the children it walked, for its second walk.
    void KeepPassChildren(std::vector<SceneObject*> children);
    std::vector<SceneObject*> TakePassChildren() { return std::exchange(passChildren_, {}); }
    // The OR of its live components' LayoutTraits.
    uint32_t layoutTraits() const { return traits_; }

    // A cached world placement (RectTransform's), valid until this object's or an ancestor's
    // rectangle changes or the object moves in the tree.
    bool frameCached() const { return frameCached_; }
    void SetFrameCached();
    // Drops the cached placements of this object and everything below it. A cache below an
    // uncached object is never valid (computing it caches its parents first), so the walk
    // stops there, and each object keeps the list of its children cached since its last drop:
    // O(objects cached), however many children are not.
    void DropCachedFrames();

  private:
    friend class Scene;
    void Attach(std::unique_ptr<Component> component);
    void AddLayoutMarks(uint8_t marks);
    void NoteMarkedChild(SceneObject& child);
    void RecomputeTraits();
    std::unique_ptr<SceneObject> DetachChild(SceneObject* child);
    // Its index among its parent's children, numbered again after the children changed.
    size_t Slot() const;
    void ChildrenChanged() { childSlotsValid_ = false; }

    template <typename T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!IsAlive() || (!includeInactive && !activeInHierarchy())) return;
        for (const auto& c : components_)
            if (T* t = As<T>(c.get()); t && t->IsAlive()) out.push_back(t);
        for (const auto& child : children_) child->CollectInChildren<T>(out, includeInactive);
    }

    Scene* scene_;
    std::string name_;
    bool activeSelf_ = true;
    bool hidden_ = false;
    bool persistent_ = false;
    bool frameCached_ = false;
    mutable bool childSlotsValid_ = false;
    bool noted_ = false;       // on the parent's markedChildren_
    bool cacheNoted_ = false;  // on the parent's cachedChildren_
    mutable uint32_t slot_ = 0;
    uint8_t marks_ = 0;
    uint8_t passMarks_ = 0;
    uint32_t traits_ = 0;
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<SceneObject*> markedChildren_;
    std::vector<SceneObject*> passChildren_;
    std::vector<SceneObject*> cachedChildren_;
};

}  // namespace kavlo
