#pragma once

#include <type_traits>

#include "platform/scene/Handle.h"

namespace kavlo {

// A reference from one component's field to a scene object or component, as a scene wires it.
// It reads as empty once the target is destroyed. When the owning component is cloned, a
// reference to a part of the cloned subtree is re-pointed to the matching part of the clone;
// references to anything outside stay as they are. Every way a reference gets its target
// (constructed, converted, assigned) is seen by the clone, so a copy constructor written by hand
// is re-pointed as well as a defaulted one.
template <typename T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) {
        Assign(target);
        Track();
    }
    template <typename U, typename = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref(const Ref<U>& other) : handle_(other.handle()) {
        Track();
    }
    Ref(const Ref& other) : handle_(other.handle_) { Track(); }
    ~Ref() { Untrack(); }

    Ref& operator=(const Ref& other) {
        handle_ = other.handle_;
        Track();
        return *this;
    }
    template <typename U, typename = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref& operator=(const Ref<U>& other) {
        handle_ = other.handle();
        Track();
        return *this;
    }
    Ref& operator=(T* target) {
        Assign(target);
        Track();
        return *this;
    }

    T* get() const {
        if (!handle_ || !handle_->alive) return nullptr;
        if constexpr (std::is_same_v<T, SceneObject>) {
            return handle_->object;
        } else {
            return static_cast<T*>(handle_->component);
        }
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }

    const HandlePtr& handle() const { return handle_; }

  private:
    void Assign(T* target) {
        handle_ = target ? static_cast<const Entity*>(target)->handle() : nullptr;
    }
    void Track() {
        if (handle_)
            if (auto* context = CloneContext::Current()) context->Register(&handle_);
    }
    void Untrack() {
        if (auto* context = CloneContext::Current()) context->Unregister(&handle_);
    }

    HandlePtr handle_;
};

}  // namespace kavlo
