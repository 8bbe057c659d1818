/*
 * Collects rows into chunks and parses full chunks on helper threads while more rows arrive. The
 * calling thread alone touches the list of chunks and the helpers; the queue and the closing flag
 * are shared under the mutex. Finish queues the last partial chunk, helps empty the queue, joins
 * the helpers and then gathers the chunks in dispatch order.
 */
#include "platform/docstore/DocumentReader.h"

#include <algorithm>

#include "platform/docstore/StoredDocument.h"

namespace kavlo {

// hardware_concurrency may return 0, which counts as one core. One core is left for the calling
// thread: 4 give 3 helpers, 1 gives none, and Finish then reads everything itself.
DocumentReader::DocumentReader(std::string collection)
    : collection_(std::move(collection)),
      filling_(std::make_unique<Chunk>()),
      maxHelpers_(
          std::min<size_t>(MaxHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1)) {}

DocumentReader::~DocumentReader() { Stop(); }

void DocumentReader::Add(std::string_view id, std::string_view body) {
    filling_->texts.emplace_back(id);
    filling_->texts.emplace_back(body);
    if (filling_->texts.size() == 2 * ChunkRows) Dispatch();
}

void DocumentReader::Read(Chunk& chunk) const {
    try {
        chunk.documents.reserve(chunk.texts.size() / 2);
        for (size_t i = 0; i < chunk.texts.size(); i += 2)
            chunk.documents.push_back(StoredDocument::ReadInPlace(
                collection_, std::move(chunk.texts[i]), chunk.texts[i + 1]));
    } catch (...) {
        // An exception leaving a thread function would end the process, so it is kept here for
        // Finish to rethrow.
        chunk.failure = std::current_exception();
    }
    // Swapping releases the memory of the raw texts at once, where clear would keep the vector's
    // capacity.
    std::vector<std::string>().swap(chunk.texts);
}

void DocumentReader::Dispatch() {
    // The queue's raw pointer stays valid because chunks_ owns the chunk through a unique_ptr,
    // even when that vector grows.
    Chunk* chunk = filling_.get();
    chunks_.push_back(std::move(filling_));
    filling_ = std::make_unique<Chunk>();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(chunk);
    }
    ready_.notify_one();
    if (helpers_.size() < maxHelpers_ && helpers_.size() < chunks_.size())
        helpers_.emplace_back([this] { HelpUntilDone(); });
}

void DocumentReader::HelpUntilDone() {
    for (;;) {
        Chunk* chunk;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            // Closing alone does not end a helper; chunks still queued are read first.
            if (queue_.empty()) return;
            chunk = queue_.front();
            queue_.pop_front();
        }
        Read(*chunk);
    }
}

void DocumentReader::Stop() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    ready_.notify_all();
    for (auto& helper : helpers_) helper.join();
    // Leaves nothing to join when the destructor calls Stop again after Finish.
    helpers_.clear();
}

std::vector<DocumentSnapshot> DocumentReader::Finish() {
    if (chunks_.empty()) {  // a small result: no helpers
        Read(*filling_);
        if (filling_->failure) std::rethrow_exception(filling_->failure);
        return std::move(filling_->documents);
    }
    if (!filling_->texts.empty()) Dispatch();
    // This thread reads too, then waits for the helpers to finish their chunks.
    for (;;) {
        Chunk* chunk = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            chunk = queue_.front();
            queue_.pop_front();
        }
        Read(*chunk);
    }
    // Joining must come before the results are read, since a helper may still be filling a chunk
    // it took earlier.
    Stop();
    size_t total = 0;
    for (const auto& chunk : chunks_) {
        // With several damaged chunks, the earliest in row order decides the error, whichever
        // thread failed first.
        if (chunk->failure) std::rethrow_exception(chunk->failure);
        total += chunk->documents.size();
    }
    std::vector<DocumentSnapshot> documents;
    documents.reserve(total);
    for (auto& chunk : chunks_)
        std::move(chunk->documents.begin(), chunk->documents.end(), std::back_inserter(documents));
    return documents;
}

}  // namespace kavlo
