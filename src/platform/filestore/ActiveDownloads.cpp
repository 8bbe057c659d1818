#include "platform/filestore/ActiveDownloads.h"

namespace kavlo {

uint64_t ActiveDownloads::Add(CancellationToken token) {
    std::lock_guard lock(mutex_);
    const uint64_t id = nextId_++;
    active_.emplace(id, std::move(token));
    return id;
}

void ActiveDownloads::Remove(uint64_t id) {
    std::lock_guard lock(mutex_);
    active_.erase(id);
    if (active_.empty()) empty_.notify_all();
}

void ActiveDownloads::CancelAllAndWait() {
    std::unique_lock lock(mutex_);
    for (auto& [id, token] : active_) token.Cancel();
    empty_.wait(lock, [this] { return active_.empty(); });
}

}  // namespace kavlo
