#pragma once

#include <typeinfo>
#include <unordered_map>

#include "platform/scene/Scene.h"

namespace kavlo {

// Gives a manager class T (which derives from SingeltonBase<T>) exactly one reachable instance
// in each scene: the one placed in the scene, or a hidden one made on first use. Each scene (each
// app of a process) has its own, so two apps in one process never share a manager.
template <typename T>
class SingeltonBase : public ComponentBase<T> {
  public:
    // The active scene's registered instance; when none is live, the first active T of the
    // active scene is looked up and registered, and when there is none either, a hidden object
    // is made with a new T on it (its creation step runs while it is added).
    static T* Instance() {
        Scene* scene = Scene::Active();
        if (!scene) return nullptr;
        Ref<T>& registered = _instance(*scene);
        if (!registered) {
            registered = scene->FindObjectOfType<T>();
            if (!registered) {
                SceneObject& holder = scene->CreateHiddenObject(typeid(T).name());
                T& created = holder.AddComponent<T>();
                scene->TurnOnNow(
                    created);  // the creation step runs now even before the scene loads
                _instance(*scene) = &created;
            }
        }
        return _instance(*scene).get();
    }

    // The base creation step: persist across scene loads; a second object of the same manager
    // destroys itself; an object already registered by a look-up keeps its registration.
    void Awake() override {
        this->object().MarkPersistent();
        Ref<T>& registered = _instance(this->scene());
        if (registered && &registered->object() != &this->object()) {
            this->scene().Destroy(this->object());
            return;
        }
        registered = static_cast<T*>(this);
    }

  protected:
    // Whether this component is its scene's registered instance.
    bool Registered() const { return _instance(this->scene()).get() == this; }

    // The registered instance of `scene` (empty when none, or when it is gone). An entry of a
    // scene that has ended reads empty, so a later scene at the same address starts with none.
    static Ref<T>& _instance(const Scene& scene) {
        static std::unordered_map<const Scene*, Ref<T>> instances;
        return instances[&scene];
    }
};

}  // namespace kavlo
