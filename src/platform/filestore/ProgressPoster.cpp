/*
 * Thins out a worker's progress reports and queues the rest for the main thread, comparing each
 * with the time and numbers of the last one posted.
 */
#include "platform/filestore/ProgressPoster.h"

#include "platform/tasks/TaskSystem.h"

namespace kavlo {

// The shared handler outlives the poster for as long as posts are queued. An empty one becomes
// null, which makes Report and Final do nothing.
ProgressPoster::ProgressPoster(TaskSystem& tasks, Handler handler,
                               std::chrono::milliseconds interval)
    : tasks_(tasks),
      handler_(handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr),
      interval_(interval) {}

void ProgressPoster::Report(int64_t bytesTransferred, int64_t totalBytes) {
    if (!handler_) return;
    const auto now = std::chrono::steady_clock::now();
    // With 50 ms, reports at 0, 20 and 60 ms post the first and third.
    if (posted_ && now - lastPost_ < interval_) return;
    if (posted_ && bytesTransferred == lastBytes_ && totalBytes == lastTotal_) return;
    lastPost_ = now;
    Post(bytesTransferred, totalBytes);
}

void ProgressPoster::Final(int64_t bytesTransferred, int64_t totalBytes) {
    if (!handler_) return;
    if (posted_ && bytesTransferred == lastBytes_ && totalBytes == lastTotal_) return;
    Post(bytesTransferred, totalBytes);
}

void ProgressPoster::Post(int64_t bytesTransferred, int64_t totalBytes) {
    posted_ = true;
    lastBytes_ = bytesTransferred;
    lastTotal_ = totalBytes;
    tasks_.PostToMain([handler = handler_, bytesTransferred, totalBytes] {
        (*handler)(bytesTransferred, totalBytes);
    });
}

}  // namespace kavlo
