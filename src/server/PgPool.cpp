/*
 * Lends connections under a fixed ceiling: Take reuses the most recently returned idle one that is
 * still fit or opens another, and the lease's end leads to Return. The mutex guards idle_ and
 * open_, where open_ also counts connections still being opened. Connecting happens outside the
 * lock, so a slow login does not hold up other threads.
 */
#include "server/PgPool.h"

namespace kavlo {

PgPool::Lease PgPool::Take() {
    std::vector<std::unique_ptr<PgConnection>> stale;  // closed outside the lock
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    for (;;) {
        while (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            if (connection->ReadyForReuse()) return Lease(*this, std::move(connection));
            stale.push_back(std::move(connection));
            --open_;
        }
        if (open_ < maxOpen_) break;
        // A connection may come back just as the wait times out, so the state is checked again
        // before giving up.
        if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
            open_ >= maxOpen_)
            throw PgPoolExhausted();
    }
    // The place is reserved before unlocking, or several threads could pass the limit while
    // connecting; a failed connect gives it back and wakes a waiter.
    ++open_;
    lock.unlock();
    stale.clear();
    try {
        return Lease(*this, std::make_unique<PgConnection>(settings_));
    } catch (...) {
        lock.lock();
        --open_;
        freed_.notify_one();
        throw;
    }
}

void PgPool::Return(std::unique_ptr<PgConnection> connection) {
    const bool reusable = connection && connection->ReadyForReuse();
    if (!reusable) connection.reset();
    std::lock_guard lock(mutex_);
    if (reusable)
        idle_.push_back(std::move(connection));
    else
        --open_;
    freed_.notify_one();
}

size_t PgPool::Open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

}  // namespace kavlo
