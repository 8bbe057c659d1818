#include "platform/pdf/PdfContexts.h"

#include <mupdf/fitz.h>

#include <stdexcept>

namespace kavlo {
namespace {

// Failures come back as values; MuPDF's own printing to standard error is switched off.
void Quiet(void*, const char*) {}

fz_context* NewContext(size_t storeBytes) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, storeBytes);
    if (!ctx) throw std::runtime_error("The PDF library cannot start (out of memory)");
    fz_set_error_callback(ctx, &Quiet, nullptr);
    fz_set_warning_callback(ctx, &Quiet, nullptr);
    return ctx;
}

}  // namespace

PdfContexts::PdfContexts(size_t storeBytes) : storeBytes_(storeBytes) {
    // The calling thread's context now, so that a library that cannot start says so at once.
    ForThisThread();
}

PdfContexts::~PdfContexts() {
    for (auto& [thread, own] : threads_) {
        for (fz_document* document : own.toDrop) fz_drop_document(own.ctx, document);
        fz_drop_context(own.ctx);
    }
}

fz_context* PdfContexts::ForThisThread() {
    const auto me = std::this_thread::get_id();
    fz_context* ctx;
    std::vector<fz_document*> toDrop;
    {
        std::lock_guard lock(mutex_);
        PerThread& own = threads_[me];
        if (!own.ctx) own.ctx = NewContext(storeBytes_);
        ctx = own.ctx;
        toDrop.swap(own.toDrop);
    }
    for (fz_document* document : toDrop) fz_drop_document(ctx, document);
    return ctx;
}

void PdfContexts::DropLater(std::thread::id thread, fz_document* document) {
    std::lock_guard lock(mutex_);
    threads_[thread].toDrop.push_back(document);
}

}  // namespace kavlo
