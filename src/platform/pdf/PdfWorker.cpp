#include "platform/pdf/PdfWorker.h"

#include <exception>

#include "platform/log/Log.h"

namespace kavlo {

PdfWorker::PdfWorker(int threads) : queue_(std::make_shared<Queue>()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([q = queue_] { Loop(q); });
}

PdfWorker::~PdfWorker() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->ready.notify_all();
    // The last owner may let go from a job on one of these threads: that thread then finishes
    // the queue on its own, with the queue it shares.
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void PdfWorker::Post(std::function<void()> job, bool urgent) {
    {
        std::lock_guard lock(queue_->mutex);
        (urgent ? queue_->urgent : queue_->later).push_back(std::move(job));
    }
    queue_->ready.notify_one();
}

void PdfWorker::Loop(const std::shared_ptr<Queue>& q) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(q->mutex);
            q->ready.wait(lock,
                          [&] { return q->stopping || !q->urgent.empty() || !q->later.empty(); });
            auto& next = !q->urgent.empty() ? q->urgent : q->later;
            if (next.empty()) return;  // stopping, nothing left
            job = std::move(next.front());
            next.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            Log::Error("A PDF job failed: {0}", e.what());
        } catch (...) {
            Log::Error("A PDF job failed");
        }
    }
}

}  // namespace kavlo
