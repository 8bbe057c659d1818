/*
 * Opens PDF files and hands work to the PDF threads. Open first runs cheap checks on the file,
 * then keeps a descriptor open, lets MuPDF load the file in the calling thread's context, and
 * passes document and descriptor together to a PdfDocument. Bad files come back as a PdfResult
 * with an error code and a sentence naming the path. RunOnPdfThread queues a job on the shared
 * PdfWorker and ties its end to a waiting background task. Copies of the engine share the contexts
 * and the worker through shared pointers.
 */
#include "platform/pdf/PdfEngine.h"

#include <fcntl.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <string_view>

#include "platform/pdf/PdfContexts.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfWorker.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

using OpenResult = PdfResult<std::shared_ptr<PdfDocument>>;

// Reads the first bytes of the file; a PDF has "%PDF-" among its first 1024.
OpenResult CheckFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // errno is saved at once, because building the message strings below may change it.
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR)
            return OpenResult::Failure(PdfErrorCode::FileMissing,
                                       "The PDF file " + path + " does not exist");
        return OpenResult::Failure(
            PdfErrorCode::FileUnreadable,
            "The PDF file " + path + " cannot be read: " + std::strerror(code));
    }
    if (S_ISDIR(info.st_mode))
        return OpenResult::Failure(PdfErrorCode::FileMissing,
                                   "The PDF file " + path + " is a folder");
    if (info.st_size == 0)
        return OpenResult::Failure(PdfErrorCode::FileEmpty, "The PDF file " + path + " is empty");
    // stat succeeds without read permission on the file itself, so a forbidden file is found out
    // here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        return OpenResult::Failure(
            PdfErrorCode::FileUnreadable,
            "The PDF file " + path + " cannot be read: " + std::strerror(code));
    }
    char head[1024];
    const ssize_t n = ::read(fd, head, sizeof(head));
    ::close(fd);
    if (n < 0)
        return OpenResult::Failure(PdfErrorCode::FileUnreadable,
                                   "The PDF file " + path + " cannot be read");
    // The length comes from n because head has no terminator and may hold zero bytes. The whole
    // marker must lie in the bytes read: in a full 1024-byte read it can start at offset 1019 at
    // the latest.
    if (std::string_view(head, static_cast<size_t>(n)).find("%PDF-") == std::string_view::npos)
        return OpenResult::Failure(PdfErrorCode::NotPdf,
                                   "The file " + path + " is not a PDF document");
    return {};
}

// Opens the file with MuPDF's PDF handler alone (no other formats). In a function of its own that
// holds nothing with a destructor, since fz_try returns through longjmp.
void OpenPdf(fz_context* ctx, const char* path, pdf_document** doc, int* pages, bool* needsPassword,
             std::string* failure) {
    // Results leave through the pointers, so when a later call in the block throws, *doc is
    // already set and Open can drop it.
    fz_try(ctx) {
        *doc = pdf_open_document(ctx, path);
        *needsPassword = fz_needs_password(ctx, &(*doc)->super) != 0;
        // For a locked file pages stays 0, which is why Open tests needsPassword before the page
        // count; otherwise it would report Damaged.
        if (!*needsPassword) *pages = fz_count_pages(ctx, &(*doc)->super);
    }
    fz_catch(ctx) {
        *failure = fz_caught_message(ctx);
        // Open takes an empty failure as success, so a blank message must be replaced.
        if (failure->empty()) *failure = "unknown error";
    }
}

}  // namespace

const char* ToString(PdfErrorCode code) {
    switch (code) {
        case PdfErrorCode::None:
            return "none";
        case PdfErrorCode::FileMissing:
            return "file missing";
        case PdfErrorCode::FileUnreadable:
            return "file unreadable";
        case PdfErrorCode::FileEmpty:
            return "file empty";
        case PdfErrorCode::NotPdf:
            return "not a PDF";
        case PdfErrorCode::Damaged:
            return "damaged";
        case PdfErrorCode::Encrypted:
            return "encrypted";
        case PdfErrorCode::PageOutOfRange:
            return "page out of range";
        case PdfErrorCode::BadArgument:
            return "bad argument";
        case PdfErrorCode::RenderFailed:
            return "render failed";
    }
    // Reached only by a value outside the enumerators, since the switch handles all of them.
    return "unknown";
}

PdfEngine::Options PdfEngine::OptionsFromConfiguration(const Configuration& config) {
    Options options;
    // The upper bound is 2^40 bytes (1 TiB); the shift needs int64_t, as it would overflow a
    // 32-bit int.
    options.storeBytes = static_cast<size_t>(config.GetWholeNumber(
        "pdf.storeBytes", static_cast<int64_t>(options.storeBytes), 0, int64_t{1} << 40));
    options.threads =
        static_cast<int>(config.GetWholeNumber("pdf.threads", options.threads, 1, 64));
    return options;
}

// The same clamp is applied twice so that Threads() agrees with the count given to the worker: 0
// or -3 gives 1 in both.
PdfEngine::PdfEngine(Options options)
    : contexts_(std::make_shared<PdfContexts>(options.storeBytes)),
      worker_(std::make_shared<PdfWorker>(std::max(1, options.threads))),
      threads_(std::max(1, options.threads)) {}

void PdfEngine::RunOnPdfThread(TaskSystem& tasks, std::function<void()> job, bool urgent) const {
    // The job goes straight to the PDF threads, in the order of the calls (a page asked for first
    // is drawn first, and an urgent job finds a thread free); a worker of the pool only waits for
    // it, so that the task system counts it as background work.
    auto done = std::make_shared<std::promise<void>>();
    // A shared_future can be copied, unlike a plain future, so the waiting lambda below stays
    // copyable.
    std::shared_future<void> finished = done->get_future().share();
    worker_->Post(
        [job = std::move(job), done] {
            // The destructor fires the promise when the scope is left, even if the job throws, so
            // the waiter is released either way.
            struct Signal {
                std::promise<void>& done;
                ~Signal() { done.set_value(); }
            } signal{*done};
            job();
        },
        urgent);
    // wait() does not rethrow: should the job be destroyed without running, the broken promise
    // also ends the wait quietly.
    tasks.RunInBackground([finished] { finished.wait(); });
}

PdfResult<std::shared_ptr<PdfDocument>> PdfEngine::Open(const std::string& path) {
    OpenResult checked = CheckFile(path);
    if (!checked.Ok()) return checked;
    // The file stays open with the document: every thread's MuPDF document reads this one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        return OpenResult::Failure(
            PdfErrorCode::FileUnreadable,
            "The PDF file " + path + " cannot be read: " + std::strerror(code));
    }
    // This path leads to the file already open, even if another file has since taken its name;
    // without a readable /proc the plain path is used.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    const std::string source = ::access(byDescriptor.c_str(), R_OK) == 0 ? byDescriptor : path;

    fz_context* ctx = contexts_->ForThisThread();
    pdf_document* doc = nullptr;
    int pages = 0;
    bool needsPassword = false;
    std::string failure;
    OpenPdf(ctx, source.c_str(), &doc, &pages, &needsPassword, &failure);
    auto fail = [&](PdfErrorCode code, std::string message) {
        // doc is null when the open itself failed; the drop uses the same context that opened it.
        if (doc) fz_drop_document(ctx, &doc->super);
        ::close(fd);
        return OpenResult::Failure(code, std::move(message));
    };
    if (!failure.empty())
        return fail(PdfErrorCode::Damaged,
                    "The PDF file " + path + " cannot be opened: " + failure);
    if (needsPassword)
        return fail(PdfErrorCode::Encrypted,
                    "The PDF file " + path + " is protected by a password");
    if (pages <= 0) return fail(PdfErrorCode::Damaged, "The PDF file " + path + " has no pages");

    OpenResult result;
    try {
        result.value = std::make_shared<PdfDocument>(contexts_, &doc->super, fd, path, pages);
    } catch (...) {
        // The constructor did not finish, so no PdfDocument destructor runs and both resources are
        // still owned here.
        fz_drop_document(ctx, &doc->super);
        ::close(fd);
        throw;
    }
    return result;
}

}  // namespace kavlo
