#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace kavlo {

// The objects one run of the app owns beside its services (the reader profile, for one): one of
// each type, made on first use and kept as long as the run's context. Each run (each scene handed
// a context of its own) has its own, so two apps can run side by side in one process. Main
// thread only.
class RunObjects {
  public:
    RunObjects() = default;
    RunObjects(const RunObjects&) = delete;
    RunObjects& operator=(const RunObjects&) = delete;
    // Objects go in the reverse order of their making (a later one may use an earlier one).
    ~RunObjects() {
        while (!order_.empty()) {
            order_.pop_back();
        }
    }

    // The run's T, made by `make` when there is none yet.
    template <typename T>
    T& GetOrMake(const std::function<std::unique_ptr<T>()>& make) {
        auto found = objects_.find(typeid(T));
        if (found != objects_.end()) return *static_cast<T*>(found->second);
        std::shared_ptr<T> made(make());
        objects_.emplace(typeid(T), made.get());
        order_.push_back(made);
        return *made;
    }

    // The run's T, or none when it was never made.
    template <typename T>
    T* Find() const {
        auto found = objects_.find(typeid(T));
        return found == objects_.end() ? nullptr : static_cast<T*>(found->second);
    }

  private:
    std::unordered_map<std::type_index, void*> objects_;
    std::vector<std::shared_ptr<void>> order_;
};

}  // namespace kavlo
