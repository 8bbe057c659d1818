#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct fz_context;
struct fz_document;

namespace kavlo {

// MuPDF's contexts, kept in one place: each thread that calls into MuPDF gets a context of its
// own, made on its first call, that shares nothing with the others (its own allocator calls,
// resource store and glyph cache). Contexts cloned from one base would share the allocator's and
// the glyph cache's locks, which MuPDF takes for every allocation and every glyph: two pages drawn
// side by side then take nearly as long as one after the other. With nothing shared they draw at
// full speed on every thread, so a document keeps one MuPDF document per thread (PdfDocument).
//
// All contexts are dropped with this object, which must outlive every document opened through it
// and must not be destroyed while a thread still works with one of its contexts.
class PdfContexts {
  public:
    explicit PdfContexts(size_t storeBytes);  // throws std::runtime_error when MuPDF cannot start
    ~PdfContexts();
    PdfContexts(const PdfContexts&) = delete;
    PdfContexts& operator=(const PdfContexts&) = delete;

    // The calling thread's context. Any thread; the context is for that thread alone. Drops the
    // documents handed to DropLater for this thread first.
    fz_context* ForThisThread();

    // A document of `thread`'s context is to go, from another thread: it is dropped on `thread`'s
    // next call into MuPDF (or with this object), since a context is never used by two threads.
    void DropLater(std::thread::id thread, fz_document* document);

  private:
    struct PerThread {
        fz_context* ctx = nullptr;
        std::vector<fz_document*> toDrop;
    };
    const size_t storeBytes_;
    std::mutex mutex_;  // guards the map and the lists of documents to drop
    std::unordered_map<std::thread::id, PerThread> threads_;
};

}  // namespace kavlo
