/*
 * Tracks running downloads under one mutex so that an owner can cancel them and wait for the last
 * to leave. Run registers before queueing, so a download still waiting for a worker counts too.
 */
#include "platform/filestore/ActiveDownloads.h"

#include "platform/tasks/TaskSystem.h"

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
    // Notifying under the lock keeps the waiter from returning, and its owner from destroying the
    // condition variable, during the call.
    if (active_.empty()) empty_.notify_all();
}

// Must not be called from inside `work`: that download's own entry would never go.
void ActiveDownloads::CancelAllAndWait() {
    std::unique_lock lock(mutex_);
    for (auto& [id, token] : active_) token.Cancel();
    empty_.wait(lock, [this] { return active_.empty(); });
}

void ActiveDownloads::Run(TaskSystem& tasks, CancellationToken cancel,
                          std::function<DownloadResult(const CancellationToken&)> work,
                          std::function<void(const DownloadResult&)> onComplete) {
    const uint64_t id = Add(cancel);
    tasks.RunInBackground([this, &tasks, id, cancel, work = std::move(work),
                           onComplete = std::move(onComplete)]() mutable {
        // Removes the entry on every way out, exceptions included, and only after the result has
        // been posted.
        struct Done {
            ActiveDownloads& active;
            uint64_t id;
            ~Done() { active.Remove(id); }
        } done{*this, id};
        DownloadResult result = work(cancel);
        tasks.PostToMain([onComplete = std::move(onComplete), result = std::move(result)] {
            if (onComplete) onComplete(result);
        });
    });
}

}  // namespace kavlo
