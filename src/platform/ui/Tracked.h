#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/scene/Component.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

namespace detail {

// The stored value; a Vector2 or a RectOffset also lends its parts for reading
// (`rt->sizeDelta.x`), as references that cannot be written through.
template <typename T>
struct TrackedStorage {
    explicit TrackedStorage(const T& v) : value_(v) {}
    TrackedStorage(const TrackedStorage& o) : value_(o.value_) {}
    T value_;
};

template <>
struct TrackedStorage<Vector2> {
    explicit TrackedStorage(const Vector2& v) : value_(v) {}
    TrackedStorage(const TrackedStorage& o) : value_(o.value_) {}
    Vector2 value_;
    const float& x = value_.x;
    const float& y = value_.y;
    Vector2 operator+(Vector2 o) const { return value_ + o; }
    Vector2 operator-(Vector2 o) const { return value_ - o; }
    Vector2 operator*(float k) const { return value_ * k; }
};

template <>
struct TrackedStorage<RectOffset> {
    explicit TrackedStorage(const RectOffset& v) : value_(v) {}
    TrackedStorage(const TrackedStorage& o) : value_(o.value_) {}
    RectOffset value_;
    const float& left = value_.left;
    const float& right = value_.right;
    const float& top = value_.top;
    const float& bottom = value_.bottom;
};

// A text reads as a string for the common questions.
template <>
struct TrackedStorage<std::string> {
    explicit TrackedStorage(const std::string& v) : value_(v) {}
    TrackedStorage(const TrackedStorage& o) : value_(o.value_) {}
    std::string value_;
    bool empty() const { return value_.empty(); }
    size_t size() const { return value_.size(); }
    const char* c_str() const { return value_.c_str(); }
    const char* data() const { return value_.data(); }
    operator std::string_view() const { return value_; }
    template <typename... A>
    auto find(A&&... a) const {
        return value_.find(std::forward<A>(a)...);
    }
    template <typename... A>
    auto rfind(A&&... a) const {
        return value_.rfind(std::forward<A>(a)...);
    }
    template <typename... A>
    std::string substr(A&&... a) const {
        return value_.substr(std::forward<A>(a)...);
    }
};

}  // namespace detail

// A component's field that the layout reads. It reads as its value; assigning a different value
// tells the owner (Owner::TrackedChanged(change)), which marks what the layout must do again.
// So `rt->sizeDelta = {10, 20}` keeps its syntax and is tracked, while a write to a part
// (`rt->sizeDelta.x = 5`) does not compile: write the whole value.
// Only the owner copies it (a clone of the component); the copy belongs to the owner's copy.
template <typename T, typename Owner, LayoutChange Change = LayoutChange::Content>
class Tracked : public detail::TrackedStorage<T> {
    using Storage = detail::TrackedStorage<T>;

  public:
    Tracked(Owner* owner, const T& v) : Storage(v), owner_(owner) {}

    const T& value() const { return this->value_; }
    // A pointer's raw pointer, as the pointer's own get().
    auto get() const requires requires(const T& p) { p.get(); }
    { return this->value_.get(); }
    operator const T&() const { return this->value_; }
    // The value's members; for a pointer, its target's.
    decltype(auto) operator->() const {
        if constexpr (requires { this->value_.operator->(); })
            return (this->value_);
        else
            return &this->value_;
    }
    template <typename U = T, typename = decltype(static_cast<bool>(std::declval<const U&>()))>
    explicit operator bool() const {
        return static_cast<bool>(this->value_);
    }

    Tracked& operator=(const T& v) {
        if (this->value_ == v) return *this;
        // An owner that wants to know what changed is told the old value too.
        if constexpr (requires(Owner * o) { o->TrackedChanged(Change, v, v); }) {
            const T old = this->value_;
            this->value_ = v;
            owner_->TrackedChanged(Change, old, v);
        } else {
            this->value_ = v;
            owner_->TrackedChanged(Change);
        }
        return *this;
    }
    Tracked& operator=(const Tracked& other) { return *this = other.value_; }

    friend bool operator==(const Tracked& a, const T& b) { return a.value_ == b; }
    friend bool operator==(const T& a, const Tracked& b) { return a == b.value_; }
    friend std::ostream& operator<<(std::ostream& out, const Tracked& t) {
        if constexpr (requires { out << t.value_; }) out << t.value_;
        return out;
    }

  private:
    friend Owner;
    // The field of a copy of the owner sits at the same offset in the copy.
    Tracked(const Tracked& other)
        : Storage(other),
          owner_(reinterpret_cast<Owner*>(reinterpret_cast<char*>(this) -
                                          (reinterpret_cast<const char*>(&other) -
                                           reinterpret_cast<const char*>(other.owner_)))) {}

    Owner* owner_;
};

}  // namespace kavlo
