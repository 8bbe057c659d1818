#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavlo {

// Threads that run queued jobs in order of arrival. Stop() lets the running jobs end, drops the
// queued ones and joins the threads; the destructor stops.
//
// A job wakes the thread that went idle last: its stack and caches are still warm and its core
// is likely still awake, where waking the longest-idle thread (what one shared condition does)
// puts every request of a quiet instance on a cold thread, often on a core that must first
// leave a sleep state.
class WorkerPool {
  public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(std::function<void()> job);
    void Stop();

  private:
    struct Sleeper {
        std::condition_variable wake;
        bool woken = false;
    };

    void Run();

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::vector<Sleeper*> idle_;  // the last one went idle last
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kavlo
