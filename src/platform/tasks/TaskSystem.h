#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavlo {

// A worker pool for blocking work and a queue of calls for the main thread.
// Adapters run their blocking work with RunInBackground and hand results back with PostToMain;
// the frame loop drains the main queue once a frame (DrainMain), so every completion handler
// of the app runs on the main thread.
class TaskSystem {
  public:
    explicit TaskSystem(size_t workers = DefaultWorkerCount());
    ~TaskSystem();
    TaskSystem(const TaskSystem&) = delete;
    TaskSystem& operator=(const TaskSystem&) = delete;

    static size_t DefaultWorkerCount();

    // Any thread. The job runs on a worker; it counts as pending until it returns.
    void RunInBackground(std::function<void()> job);

    // Any thread. The call runs on the main thread at the next DrainMain.
    void PostToMain(std::function<void()> call);

    // Main thread. Runs every call posted so far, and those they post in turn, until the queue
    // is empty. Returns how many ran.
    size_t DrainMain();
    // Same, handing each call to `run` (which calls it, inside a fault boundary say).
    size_t DrainMain(const std::function<void(std::function<void()>&)>& run);

    // True when no job is queued or running and nothing waits for the main thread.
    bool Idle() const;
    // True when calls wait for the main thread (the next DrainMain has work).
    bool MainPending() const;
    // Called on the posting thread after each PostToMain (none: nullptr), so a frame loop that
    // sleeps in its wait for events wakes at once. It must be safe to call from any thread.
    void SetMainWakeUp(std::function<void()> wakeUp);

    // Main thread. Drains the main queue and waits for jobs until Idle() or the timeout.
    // Returns Idle(). For code that has no frame loop of its own (tools, tests of adapters).
    bool RunUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Blocks until something is posted to the main queue or a job ends, at most `timeout`.
    void WaitForActivity(std::chrono::milliseconds timeout);

    // The calling thread is one of this pool's workers.
    bool OnWorkerThread() const;

  private:
    void WorkerLoop();

    mutable std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable activity_;
    std::deque<std::function<void()>> jobs_;
    std::deque<std::function<void()>> mainCalls_;
    std::function<void()> wakeUp_;
    size_t runningJobs_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kavlo
