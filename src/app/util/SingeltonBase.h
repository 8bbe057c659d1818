#pragma once

#include <typeinfo>

#include "platform/scene/Scene.h"

namespace kavlo {

// Gives a manager class T (which derives from SingeltonBase<T>) exactly one reachable instance:
// the one placed in the scene, or a hidden one made on first use.
template <typename T>
class SingeltonBase : public ComponentBase<T> {
  public:
    // The registered instance; when none is live, the first active T of the active scene is
    // looked up and registered, and when there is none either, a hidden object is made with a
    // new T on it (its creation step runs while it is added).
    static T* Instance() {
        if (!_instance) {
            Scene* scene = Scene::Active();
            if (!scene) return nullptr;
            _instance = scene->FindObjectOfType<T>();
            if (!_instance) {
                SceneObject& holder = scene->CreateHiddenObject(typeid(T).name());
                T& created = holder.AddComponent<T>();
                scene->TurnOnNow(
                    created);  // the creation step runs now even before the scene loads
                _instance = &created;
            }
        }
        return _instance.get();
    }

    // The base creation step: persist across scene loads; a second object of the same manager
    // destroys itself; an object already registered by a look-up keeps its registration.
    void Awake() override {
        this->object().MarkPersistent();
        if (_instance && &_instance->object() != &this->object()) {
            this->scene().Destroy(this->object());
            return;
        }
        _instance = static_cast<T*>(this);
    }

  protected:
    static inline Ref<T> _instance;
};

}  // namespace kavlo
