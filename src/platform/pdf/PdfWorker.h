#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavlo {

// The threads the PDF work runs on: a few long-lived threads (their MuPDF contexts and documents
// stay warm: a page drawn by a thread that drew the last one is faster than on a cold one) taking
// jobs from one queue, urgent ones (open a file, draw the page on screen) before the rest (pages
// ahead, text). Each thread's MuPDF context shares nothing with the others' (PdfContexts), so
// pages drawn side by side do not slow each other down.
class PdfWorker {
  public:
    explicit PdfWorker(int threads = 1);
    // Runs the jobs still queued, then ends the threads.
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
    std::vector<std::thread> threads_;
};

}  // namespace kavlo
