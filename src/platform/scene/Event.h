#pragma once

#include <functional>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Scene.h"

namespace kavlo {

// An event wired in the scene: listeners are operations of components, held by reference, so a
// cloned event calls the clone's own components. Listeners whose component is gone are skipped.
// Each listener is a fault boundary of its scene (Scene::Dispatch): one that throws is logged and
// the next one is called.
template <typename... Args>
class Event {
  public:
    template <typename T>
    void AddListener(T* target, void (T::*method)(Args...)) {
        listeners_.push_back({Ref<Component>(target), [method](Component& c, Args... args) {
                                  (static_cast<T&>(c).*method)(args...);
                              }});
    }
    // A listener that is no component's operation (runtime wiring); it is not re-pointed by clones.
    void AddListener(std::function<void(Args...)> call) { calls_.push_back(std::move(call)); }
    void RemoveAllListeners() {
        listeners_.clear();
        calls_.clear();
    }
    bool HasListeners() const { return !listeners_.empty() || !calls_.empty(); }

    void Invoke(Args... args) const {
        auto listeners = listeners_;
        auto calls = calls_;
        for (auto& l : listeners)
            if (auto* c = l.target.get())
                c->object().scene().Dispatch(c, DispatchPoint::Event, [&] { l.call(*c, args...); });
        Scene* scene = Scene::Active();
        for (auto& call : calls) {
            if (scene)
                scene->Dispatch(nullptr, DispatchPoint::Event, [&] { call(args...); });
            else
                call(args...);
        }
    }

  private:
    struct Listener {
        Ref<Component> target;
        std::function<void(Component&, Args...)> call;
    };
    std::vector<Listener> listeners_;
    std::vector<std::function<void(Args...)>> calls_;
};

}  // namespace kavlo
