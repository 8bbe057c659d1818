#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

// Reads the stored rows of one result into snapshots while the backend still hands out rows.
//
// Rows are copied in (the backend's buffers do not last) and read in chunks: a result of a few
// hundred rows is read on the calling thread; a larger one on helper threads as its chunks fill,
// so reading overlaps fetching. Reading typed JSON into values is most of the time a big list
// takes. The snapshots keep the order of the rows.
class DocumentReader {
  public:
    static constexpr size_t ChunkRows = 256;
    static constexpr size_t MaxHelpers = 7;

    explicit DocumentReader(std::string collection);
    ~DocumentReader();
    DocumentReader(const DocumentReader&) = delete;
    DocumentReader& operator=(const DocumentReader&) = delete;

    void Add(std::string_view id, std::string_view body);
    // Every row read, in order. Throws ConversionError for a damaged row (see StoredDocument).
    std::vector<DocumentSnapshot> Finish();

  private:
    struct Chunk {
        std::vector<std::string> texts;  // id, body, id, body, ...
        std::vector<DocumentSnapshot> documents;
        std::exception_ptr failure;
    };

    void Read(Chunk& chunk) const;
    void Dispatch();
    void HelpUntilDone();
    void Stop();

    const std::string collection_;
    std::unique_ptr<Chunk> filling_;
    std::vector<std::unique_ptr<Chunk>> chunks_;  // dispatched, in order

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk*> queue_;
    bool closing_ = false;
    std::vector<std::thread> helpers_;
    size_t maxHelpers_;
};

}  // namespace kavlo
