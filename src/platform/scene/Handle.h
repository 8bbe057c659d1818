#pragma once

#include <memory>

namespace kavlo {

class Component;
class SceneObject;

// Shared by every reference to one scene object or component. `alive` turns false the moment
// the target is destroyed, while the target itself lives on until the end of the frame.
struct Handle {
    SceneObject* object = nullptr;
    Component* component = nullptr;
    bool alive = true;
};

using HandlePtr = std::shared_ptr<Handle>;

// Base of scene objects and components: owns the handle that references share.
class Entity {
  public:
    const HandlePtr& handle() const { return handle_; }
    bool IsAlive() const { return handle_->alive; }

  protected:
    Entity() : handle_(std::make_shared<Handle>()) {}
    // A copy (a clone) gets a handle of its own.
    Entity(const Entity&) : handle_(std::make_shared<Handle>()) {}
    Entity& operator=(const Entity&) = delete;
    ~Entity() { handle_->alive = false; }

    HandlePtr handle_;
};

// While a clone is being made, every reference that gets a target registers here so that it
// can be re-pointed to the matching part of the clone once the clone is complete; a reference
// that ends before that (a temporary in a copy constructor) takes itself off again.
class CloneContext {
  public:
    static CloneContext* Current();
    virtual void Register(HandlePtr* slot) = 0;
    virtual void Unregister(HandlePtr* slot) = 0;

  protected:
    static void SetCurrent(CloneContext* context);
    virtual ~CloneContext() = default;
};

}  // namespace kavlo
