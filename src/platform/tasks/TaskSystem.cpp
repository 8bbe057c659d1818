/*
 * Runs jobs on a pool of worker threads and queues calls for the main thread to run when it drains
 * them. One mutex guards both queues, the count of running jobs, the stop flag and the wake-up
 * function. Jobs and calls run with it unlocked, so they can queue more work. A job's exception is
 * posted as a main call and thrown again during the drain.
 */
#include "platform/tasks/TaskSystem.h"

#include <algorithm>
#include <exception>

namespace kavlo {

size_t TaskSystem::DefaultWorkerCount() {
    // hardware_concurrency may be 0 when unknown, which gives 2 workers; 16 gives 8.
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
}

TaskSystem::TaskSystem(size_t workers) {
    workers_.reserve(workers);
    for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

TaskSystem::~TaskSystem() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a worker about to sleep cannot miss it. Workers finish the
        // queued jobs before they leave, so the joins below wait for those; main calls still
        // queued are not run.
        stopping_ = true;
    }
    jobReady_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void TaskSystem::RunInBackground(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobReady_.notify_one();
}

void TaskSystem::PostToMain(std::function<void()> call) {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        mainCalls_.push_back(std::move(call));
        // Copied under the lock and called after it, so the wake-up function may use this object
        // without a deadlock.
        wakeUp = wakeUp_;
    }
    activity_.notify_all();
    if (wakeUp) wakeUp();
}

void TaskSystem::SetMainWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

bool TaskSystem::MainPending() const {
    std::lock_guard lock(mutex_);
    return !mainCalls_.empty();
}

size_t TaskSystem::DrainMain() {
    return DrainMain([](std::function<void()>& call) { call(); });
}

size_t TaskSystem::DrainMain(const std::function<void(std::function<void()>&)>& run) {
    size_t ran = 0;
    for (;;) {
        std::function<void()> call;
        {
            // Locked for one call at a time, so calls posted while draining run in the same drain.
            std::lock_guard lock(mutex_);
            if (mainCalls_.empty()) return ran;
            call = std::move(mainCalls_.front());
            mainCalls_.pop_front();
        }
        // If this throws, the call is already off the queue and the later ones wait for the next
        // drain.
        run(call);
        ++ran;
    }
}

bool TaskSystem::Idle() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && runningJobs_ == 0 && mainCalls_.empty();
}

bool TaskSystem::RunUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DrainMain();
        if (Idle()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Waits at most 50 ms before draining and checking again, and less when the deadline is
        // nearer.
        WaitForActivity(std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
            std::chrono::milliseconds(50)));
    }
}

void TaskSystem::WaitForActivity(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    activity_.wait_for(lock, timeout, [this] {
        // Also true when nothing is queued or running, so an idle system does not wait out the
        // timeout.
        return !mainCalls_.empty() || (jobs_.empty() && runningJobs_ == 0);
    });
}

bool TaskSystem::OnWorkerThread() const {
    const auto me = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(),
                       [&](const std::thread& t) { return t.get_id() == me; });
}

void TaskSystem::WorkerLoop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping alone does not end the worker; queued jobs go first.
            if (stopping_ && jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Counted in the same locked step as the removal, or Idle could miss a job that has
            // left the queue but not finished.
            ++runningJobs_;
        }
        try {
            job();
        } catch (...) {
            // A job must not take the pool down; its failure surfaces on the main thread.
            PostToMain([error = std::current_exception()] { std::rethrow_exception(error); });
        }
        {
            std::lock_guard lock(mutex_);
            // Lowered only after a failure has been posted, so Idle cannot report true before the
            // error is queued.
            --runningJobs_;
        }
        activity_.notify_all();
    }
}

}  // namespace kavlo
