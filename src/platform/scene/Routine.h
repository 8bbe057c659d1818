#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace kavlo {

// Waits inside a timed routine: `co_await WaitSeconds{2};` resumes on the first frame at which
// two seconds of scaled time have passed; `co_await WaitNextFrame{};` resumes on the next frame.
struct WaitSeconds {
    float seconds;
};
struct WaitNextFrame {};

// A timed routine (a C++ coroutine) run by the scene on behalf of a component.
class Routine {
  public:
    struct promise_type {
        enum class Wait { None, Seconds, Frame };
        Wait wait = Wait::None;
        float seconds = 0;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
        std::suspend_always await_transform(WaitSeconds w) {
            wait = Wait::Seconds;
            seconds = w.seconds;
            return {};
        }
        std::suspend_always await_transform(WaitNextFrame) {
            wait = Wait::Frame;
            return {};
        }
    };

    Routine() = default;
    explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Routine() { Reset(); }

    // Runs to the next wait (or the end); rethrows an exception raised inside.
    void Resume() {
        handle_.promise().wait = promise_type::Wait::None;
        handle_.resume();
        if (auto error = handle_.promise().error) {
            handle_.promise().error = nullptr;
            std::rethrow_exception(error);
        }
    }
    bool Done() const { return !handle_ || handle_.done(); }
    promise_type& promise() const { return handle_.promise(); }

  private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace kavlo
