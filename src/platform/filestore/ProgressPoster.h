#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace kavlo {

class TaskSystem;

// Hands a worker's progress reports to the main thread, at most one every `interval` (a
// download reports far more often than a screen can show), and always the final one.
// Reports keep their order: they all go through the one main-thread queue. One worker thread.
class ProgressPoster {
  public:
    using Handler = std::function<void(int64_t bytesTransferred, int64_t totalBytes)>;

    ProgressPoster(TaskSystem& tasks, Handler handler,
                   std::chrono::milliseconds interval = std::chrono::milliseconds(50));

    // Posts the report when the interval has passed since the last one posted.
    void Report(int64_t bytesTransferred, int64_t totalBytes);
    // Posts the report unless the very same one was the last posted.
    void Final(int64_t bytesTransferred, int64_t totalBytes);

  private:
    void Post(int64_t bytesTransferred, int64_t totalBytes);

    TaskSystem& tasks_;
    std::shared_ptr<const Handler> handler_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point lastPost_{};
    bool posted_ = false;
    int64_t lastBytes_ = -1;
    int64_t lastTotal_ = -1;
};

}  // namespace kavlo
