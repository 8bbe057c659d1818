/*
 * Hands queued jobs to a fixed set of threads, with one condition variable per thread so that Post
 * can choose whom to wake. The queue, the idle list and the stop flag are shared under one mutex,
 * while jobs themselves run outside it.
 */
#include "server/WorkerPool.h"

namespace kavlo {

WorkerPool::WorkerPool(size_t threads) {
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i)
        threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (idle_.empty()) return;  // every thread is busy: the first one done takes it
    // Notified under the lock: once it is released the sleeper may see Stop() and end.
    Sleeper* sleeper = idle_.back();
    idle_.pop_back();
    sleeper->woken = true;
    sleeper->wake.notify_one();
}

void WorkerPool::Stop() {
    std::vector<Sleeper*> sleepers;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
        jobs_.clear();
        sleepers.swap(idle_);
        for (Sleeper* s : sleepers) s->woken = true;
        for (Sleeper* s : sleepers) s->wake.notify_one();
    }
    // Joined without the lock, because a woken thread must take mutex_ to see stopping_. A job
    // must not call Stop(): its thread cannot join itself.
    for (auto& t : threads_) t.join();
    threads_.clear();
}

void WorkerPool::Run() {
    Sleeper self;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            while (!stopping_ && jobs_.empty()) {
                self.woken = false;
                idle_.push_back(&self);
                // Whoever sets woken has already taken this sleeper off idle_, so a spurious
                // wakeup neither ends the wait nor lists the thread twice.
                self.wake.wait(lock, [&] { return self.woken; });
            }
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace kavlo
