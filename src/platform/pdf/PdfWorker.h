#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kavlo {

// The thread the PDF work runs on: one thread, jobs one at a time, urgent ones (open a file,
// draw the page on screen) before the rest (pages ahead, text). Measured here: MuPDF draws a page
// in about 6 ms on a thread that drew the last one, and 8 to 13 ms when the page goes to whichever
// worker of a pool is free (its caches are cold); two pages drawn side by side take nearly as long
// as one after the other, since MuPDF's renderers share locks. So one warm thread beats the pool.
class PdfWorker {
  public:
    PdfWorker();
    // Runs the jobs still queued, then ends the thread.
    ~PdfWorker();
    PdfWorker(const PdfWorker&) = delete;
    PdfWorker& operator=(const PdfWorker&) = delete;

    // Any thread.
    void Post(std::function<void()> job, bool urgent);

  private:
    // Shared with the thread, which may outlive this object (see the destructor).
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> urgent;
        std::deque<std::function<void()>> later;
        bool stopping = false;
    };
    static void Loop(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

}  // namespace kavlo
