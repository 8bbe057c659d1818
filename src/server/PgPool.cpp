/*
 * Lends out idle connections, the most recently returned first, and drops those found broken.
 */
#include "server/PgPool.h"

namespace kavlo {

PgPool::Lease PgPool::Take() {
    {
        std::lock_guard lock(mutex_);
        while (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            if (connection->Alive()) return Lease(*this, std::move(connection));
        }
    }
    // The lock is released by now, so a slow connect doesn't hold up other threads.
    return Lease(*this, std::make_unique<PgConnection>(settings_));
}

void PgPool::Return(std::unique_ptr<PgConnection> connection) {
    if (!connection || !connection->Alive()) return;
    std::lock_guard lock(mutex_);
    // Past maxIdle_ the connection is not kept and closes with its unique_ptr.
    if (idle_.size() < maxIdle_) idle_.push_back(std::move(connection));
}

}  // namespace kavlo
