#include "platform/pdf/PdfContexts.h"

#include <mupdf/fitz.h>

#include <stdexcept>

namespace kavlo {
namespace {

static_assert(FZ_LOCK_MAX == 3, "PdfContexts keeps one mutex per MuPDF lock");

// Failures come back as values; MuPDF's own printing to standard error is switched off.
void Quiet(void*, const char*) {}

void Silence(fz_context* ctx) {
    fz_set_error_callback(ctx, &Quiet, nullptr);
    fz_set_warning_callback(ctx, &Quiet, nullptr);
}

}  // namespace

PdfContexts::PdfContexts(size_t storeBytes) {
    fz_locks_context locks;
    locks.user = this;
    locks.lock = &PdfContexts::Lock;
    locks.unlock = &PdfContexts::Unlock;
    base_ = fz_new_context(nullptr, &locks, storeBytes);
    if (!base_) throw std::runtime_error("The PDF library cannot start (out of memory)");
    Silence(base_);
}

PdfContexts::~PdfContexts() {
    for (auto& [thread, ctx] : clones_) fz_drop_context(ctx);
    fz_drop_context(base_);
}

void PdfContexts::Lock(void* user, int lock) {
    static_cast<PdfContexts*>(user)->locks_[lock].lock();
}

void PdfContexts::Unlock(void* user, int lock) {
    static_cast<PdfContexts*>(user)->locks_[lock].unlock();
}

fz_context* PdfContexts::ForThisThread() {
    const auto me = std::this_thread::get_id();
    std::lock_guard lock(registryMutex_);
    auto it = clones_.find(me);
    if (it != clones_.end()) return it->second;
    fz_context* clone = fz_clone_context(base_);
    if (!clone) throw std::runtime_error("The PDF library cannot make a context (out of memory)");
    Silence(clone);
    clones_.emplace(me, clone);
    return clone;
}

}  // namespace kavlo
