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
        // MuPDF's cache of fonts, glyphs and decoded images shared by every document.
        size_t storeBytes = 32u << 20;
    };

    // storeBytes = "pdf.storeBytes".
    static Options OptionsFromConfiguration(const Configuration& config);

    PdfEngine() : PdfEngine(Options{}) {}
    explicit PdfEngine(Options options);  // throws std::runtime_error when MuPDF cannot start

    // Blocking; any thread. Errors: FileMissing, FileUnreadable, FileEmpty, NotPdf (no "%PDF-"
    // header in the first 1024 bytes), Encrypted, Damaged (MuPDF cannot open it, even by
    // repairing it, or it has no pages). Never throws for a bad file.
    PdfResult<std::shared_ptr<PdfDocument>> Open(const std::string& path);

    // Runs `job` on the engine's PDF thread (see PdfWorker), urgent jobs first. Any thread. The
    // job counts as background work of `tasks` until it returns (a worker of the pool waits for
    // it), so TaskSystem::Idle and RunUntilIdle take it into account. The thread runs while any
    // copy of the engine is alive.
    void RunOnPdfThread(TaskSystem& tasks, std::function<void()> job, bool urgent) const;

  private:
    std::shared_ptr<PdfContexts> contexts_;
    std::shared_ptr<PdfWorker> worker_;
};

}  // namespace kavlo
