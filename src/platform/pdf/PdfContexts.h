#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <thread>
#include <unordered_map>

struct fz_context;

namespace kavlo {

// MuPDF's threading rule, kept in one place: one base fz_context made with our lock functions,
// and one clone of it for each thread that calls into MuPDF, made on the thread's first call.
// The clones share the allocator, the resource store (fonts, glyphs, images) and the locks. All
// contexts are dropped with this object, which must outlive every document opened through it and
// must not be destroyed while a thread still works with one of its contexts.
class PdfContexts {
  public:
    explicit PdfContexts(size_t storeBytes);  // throws std::runtime_error when MuPDF cannot start
    ~PdfContexts();
    PdfContexts(const PdfContexts&) = delete;
    PdfContexts& operator=(const PdfContexts&) = delete;

    // The calling thread's context. Any thread; the context is for that thread alone.
    fz_context* ForThisThread();

  private:
    static void Lock(void* user, int lock);
    static void Unlock(void* user, int lock);

    std::array<std::mutex, 3> locks_;  // FZ_LOCK_MAX
    std::mutex registryMutex_;         // guards the base context (cloned from) and the map
    fz_context* base_ = nullptr;
    std::unordered_map<std::thread::id, fz_context*> clones_;
};

}  // namespace kavlo
