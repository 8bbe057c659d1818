#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/pdf/PdfResult.h"

namespace kavlo {

class Configuration;
class PdfContexts;
class PdfDocument;
class PdfWorker;
class TaskSystem;

// The PDF library of the platform (MuPDF). Opens documents; every MuPDF call of the program goes
// through this folder. Blocking and thread-safe: call it from workers (PdfSession does), any
// number of threads at once. Copies are cheap and share one set of MuPDF contexts and one
// resource store, which live until the last copy and the last document are gone.
class PdfEngine {
  public:
    struct Options {
        // MuPDF's cache of fonts, glyphs and decoded images, for each thread.
        size_t storeBytes = 16u << 20;
        // The threads that PDF work runs on, side by side.
        int threads = 2;
    };

    // storeBytes = "pdf.storeBytes", threads = "pdf.threads".
    static Options OptionsFromConfiguration(const Configuration& config);

    PdfEngine() : PdfEngine(Options{}) {}
    explicit PdfEngine(Options options);  // throws std::runtime_error when MuPDF cannot start

    // Blocking; any thread. Errors: FileMissing, FileUnreadable, FileEmpty, NotPdf (no "%PDF-"
    // header in the first 1024 bytes), Encrypted, Damaged (MuPDF cannot open it, even by
    // repairing it, or it has no pages). Never throws for a bad file.
    PdfResult<std::shared_ptr<PdfDocument>> Open(const std::string& path);

    // Runs `job` on one of the engine's PDF threads (see PdfWorker), urgent jobs first. Any
    // thread. The job counts as background work of `tasks` until it returns (a worker of the pool
    // waits for it), so TaskSystem::Idle and RunUntilIdle take it into account. The threads run
    // while any copy of the engine is alive.
    void RunOnPdfThread(TaskSystem& tasks, std::function<void()> job, bool urgent) const;
    // How many jobs run side by side.
    int Threads() const { return threads_; }

  private:
    std::shared_ptr<PdfContexts> contexts_;
    std::shared_ptr<PdfWorker> worker_;
    int threads_ = 1;
};

}  // namespace kavlo
