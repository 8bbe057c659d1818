#include "platform/pdf/PdfSession.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "platform/log/Log.h"
#include "platform/pdf/PageBufferPool.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

namespace {
// The pages rendered around the current one.
constexpr int kWindow = 4;
}  // namespace

struct PdfSession::Core {
    Core(PdfEngine e, TaskSystem& t, const Options& o)
        : engine(std::move(e)),
          tasks(t),
          capacity(std::max(kWindow, o.cachePages)),
          threads(std::max(1, engine.Threads())),
          buffers(PageBufferPool::Make(2)),
          pixelWidth(o.pixelWidth),
          tint(o.tint) {}

    PdfEngine engine;
    TaskSystem& tasks;
    const int capacity;
    const int threads;  // renders under way at once, at most (the current page aside)
    const std::shared_ptr<PageBufferPool> buffers;

    // Guarded by `mutex`: shared with the workers.
    mutable std::mutex mutex;
    uint64_t openGeneration = 0;    // bumped by Open and Close
    uint64_t renderGeneration = 0;  // bumped by Open, Close and a new width or tint
    std::shared_ptr<PdfDocument> document;
    int pixelWidth;
    PageTint tint;
    int current = 0;
    int direction = 1;  // of the last page turn: +1 forwards, -1 backwards
    std::map<int, TextureRef> pages;
    std::set<int> rendering;
    std::set<int> failed;

    // Main thread only.
    bool alive = true;
    PdfSession* owner = nullptr;
    PageReadyHandler onPageReady;
};

namespace {
using Core = PdfSession::Core;

// The pages to have rendered around the current one, in the order they are drawn: the current
// page, the next one in the direction of reading, the one on the other side, and the one after
// the next. Called with the mutex held.
std::array<int, kWindow> WindowLocked(const Core& core) {
    const int c = core.current;
    const int d = core.direction;
    return {c, c + d, c - d, c + 2 * d};
}

bool InWindow(const std::array<int, kWindow>& window, int index) {
    return std::find(window.begin(), window.end(), index) != window.end();
}

// Drops the rendered pages farthest from the current one until the cache, with the pages being
// drawn and `starting` more, fits; the pages of the window stay. So a page about to be drawn can
// take the buffer of one that left the window, and memory stays at `capacity` pages. Called with
// the mutex held.
void EvictLocked(Core& core, int starting = 0) {
    const auto window = WindowLocked(core);
    while (static_cast<int>(core.pages.size() + core.rendering.size()) + starting > core.capacity) {
        auto victim = core.pages.end();
        int farthest = -1;
        for (auto it = core.pages.begin(); it != core.pages.end(); ++it) {
            const int distance = std::abs(it->first - core.current);
            if (distance > farthest && !InWindow(window, it->first)) {
                farthest = distance;
                victim = it;
            }
        }
        if (victim == core.pages.end()) return;
        core.pages.erase(victim);
    }
}

void ScheduleWindowLocked(const std::shared_ptr<Core>& core);

bool Settled(const Core& core, int index) {
    return core.pages.count(index) || core.failed.count(index);
}

bool Wanted(const Core& core, int index) {
    return core.document && index >= 0 && index < core.document->PageCount() &&
           !Settled(core, index) && !core.rendering.count(index);
}

bool Current(const Core& core, uint64_t generation) {
    std::lock_guard lock(core.mutex);
    return core.renderGeneration == generation;
}

// Stores a page rendered for `generation` (when it still holds), schedules what comes next and
// tells the main thread. On a worker, without the mutex.
void Store(const std::shared_ptr<Core>& core, int index, uint64_t generation,
           PdfResult<TextureRef> page) {
    {
        std::lock_guard lock(core->mutex);
        if (core->renderGeneration != generation) return;
        core->rendering.erase(index);
        if (page.Ok()) {
            core->pages[index] = page.value;
            EvictLocked(*core);
        } else {
            core->failed.insert(index);
        }
        ScheduleWindowLocked(core);
    }
    core->tasks.PostToMain([core, index, generation, page = std::move(page)] {
        if (!core->alive) return;
        if (!Current(*core, generation)) return;
        if (!page.Ok()) Log::Error(page.error.message);
        if (core->onPageReady) core->onPageReady(index, page);
    });
}

// What a render job works with, taken when it was asked for.
struct RenderJob {
    int index;
    uint64_t generation;
    std::shared_ptr<PdfDocument> document;
    int width;
    PageTint tint;
};

// Renders a page marked as rendering and stores it. A page whose width, tint or document has
// changed since it was asked for is not drawn (zoom steps come faster than pages render).
void RenderAndStore(const std::shared_ptr<Core>& core, const RenderJob& job) {
    if (!Current(*core, job.generation)) return;
    Store(core, job.index, job.generation,
          job.document->RenderPage(job.index, job.width, job.tint, core->buffers.get()));
}

// One page drawn by several PDF threads side by side, a band of its rows each: the first band
// to start makes the texture, the last one to end stores the page.
struct BandedPage {
    explicit BandedPage(int n) : bands(n), left(n) {}
    const int bands;
    std::atomic<int> left;
    std::once_flag made;
    PdfResult<std::shared_ptr<Texture>> texture;
    std::mutex mutex;
    PdfError error;  // the first band that failed
};

void DrawBand(const std::shared_ptr<Core>& core, const RenderJob& job, BandedPage& page, int band) {
    if (Current(*core, job.generation)) {
        std::call_once(page.made, [&] {
            page.texture = job.document->NewPageTexture(job.index, job.width, core->buffers.get());
        });
        if (page.texture.Ok()) {
            Texture& texture = *page.texture.value;
            const int first = texture.Height() * band / page.bands;
            const int end = texture.Height() * (band + 1) / page.bands;
            PdfError error;
            if (first < end)
                error = job.document->DrawRows(job.index, texture, first, end, job.tint);
            if (error) {
                std::lock_guard lock(page.mutex);
                if (!page.error) page.error = std::move(error);
            }
        }
    }
    if (page.left.fetch_sub(1) != 1) return;
    if (!Current(*core, job.generation)) return;
    PdfResult<TextureRef> result;
    if (!page.texture.Ok())
        result.error = page.texture.error;
    else if (page.error)
        result.error = page.error;
    else
        result.value = std::move(page.texture.value);
    Store(core, job.index, job.generation, std::move(result));
}

// Renders a page on a worker; the current page in bands on all the PDF threads, urgent (it goes
// before any page ahead waiting for a thread). Called with the mutex held, from the main thread
// or a worker.
void StartRenderLocked(const std::shared_ptr<Core>& core, int index) {
    EvictLocked(*core, 1);
    core->rendering.insert(index);
    const RenderJob job{index, core->renderGeneration, core->document, core->pixelWidth,
                        core->tint};
    const bool urgent = index == core->current;
    if (!urgent || core->threads < 2) {
        core->engine.RunOnPdfThread(
            core->tasks, [core, job] { RenderAndStore(core, job); }, urgent);
        return;
    }
    auto page = std::make_shared<BandedPage>(core->threads);
    for (int band = 0; band < page->bands; ++band)
        core->engine.RunOnPdfThread(
            core->tasks, [core, job, page, band] { DrawBand(core, job, *page, band); }, true);
}

// The current page first; then the other pages of the window in their order, as many side by side
// as there are PDF threads. Called with the mutex held, and again after each render.
void ScheduleWindowLocked(const std::shared_ptr<Core>& core) {
    if (!core->document) return;
    const auto window = WindowLocked(*core);
    if (Wanted(*core, window[0])) StartRenderLocked(core, window[0]);
    for (size_t i = 1; i < window.size(); ++i) {
        if (static_cast<int>(core->rendering.size()) >= core->threads) return;
        if (Wanted(*core, window[i])) StartRenderLocked(core, window[i]);
    }
}

// Forgets the document's rendered pages and the work under way for them. Mutex held.
void ResetPagesLocked(Core& core) {
    ++core.renderGeneration;
    core.pages.clear();
    core.rendering.clear();
    core.failed.clear();
}

}  // namespace

PdfSession::PdfSession(PdfEngine engine, TaskSystem& tasks)
    : PdfSession(std::move(engine), tasks, Options{}) {}

PdfSession::PdfSession(PdfEngine engine, TaskSystem& tasks, Options options)
    : core_(std::make_shared<Core>(std::move(engine), tasks, options)) {
    core_->owner = this;
}

PdfSession::~PdfSession() {
    core_->alive = false;
    core_->owner = nullptr;
    std::lock_guard lock(core_->mutex);
    ++core_->openGeneration;
    ResetPagesLocked(*core_);
    core_->document.reset();
}

void PdfSession::Open(const std::string& path, LoadedHandler onLoaded) {
    uint64_t generation;
    {
        std::lock_guard lock(core_->mutex);
        generation = ++core_->openGeneration;
        ResetPagesLocked(*core_);
        core_->document.reset();
        core_->current = 0;
        core_->direction = 1;
    }
    state_ = State::Opening;
    error_ = {};
    path_ = path;
    pageCount_ = 0;
    currentPage_ = 0;
    core_->engine.RunOnPdfThread(
        core_->tasks,
        [core = core_, generation, path, onLoaded = std::move(onLoaded)]() mutable {
            auto opened = core->engine.Open(path);
            int pageCount = 0;
            bool renderFirst = false;
            uint64_t renderGeneration = 0;
            int width = 0;
            PageTint tint;
            if (opened.Ok()) {
                std::lock_guard lock(core->mutex);
                if (core->openGeneration != generation) return;
                core->document = opened.value;
                pageCount = opened.value->PageCount();
                // Page 0 is drawn right here, on the thread that opened the file: no hand-over to
                // another worker, no wait for a frame. The pages ahead wait until it is stored
                // (Store schedules them), so that no other thread opening the file again and
                // drawing competes with it for the processor, the caches or MuPDF's locks.
                renderFirst = Wanted(*core, core->current);
                if (renderFirst) {
                    core->rendering.insert(core->current);
                    renderGeneration = core->renderGeneration;
                    width = core->pixelWidth;
                    tint = core->tint;
                } else {
                    ScheduleWindowLocked(core);
                }
            }
            core->tasks.PostToMain([core, generation, pageCount, error = std::move(opened.error),
                                    onLoaded = std::move(onLoaded)] {
                if (!core->alive || !core->owner) return;
                {
                    std::lock_guard lock(core->mutex);
                    if (core->openGeneration != generation) return;
                }
                PdfSession& session = *core->owner;
                session.error_ = error;
                session.pageCount_ = error ? 0 : pageCount;
                session.state_ = error ? State::Failed : State::Loaded;
                if (error) Log::Error(error.message);
                if (onLoaded) onLoaded(error);
            });
            if (renderFirst)
                RenderAndStore(core, RenderJob{0, renderGeneration, opened.value, width, tint});
        },
        true);
}

void PdfSession::Close() {
    {
        std::lock_guard lock(core_->mutex);
        ++core_->openGeneration;
        ResetPagesLocked(*core_);
        core_->document.reset();
        core_->current = 0;
    }
    state_ = State::Closed;
    error_ = {};
    pageCount_ = 0;
    currentPage_ = 0;
}

bool PdfSession::GoToPage(int index) {
    if (state_ != State::Loaded) return false;
    index = std::clamp(index, 0, pageCount_ - 1);
    const int old = currentPage_;
    currentPage_ = index;
    {
        std::lock_guard lock(core_->mutex);
        if (index != old) core_->direction = index > old ? 1 : -1;
        core_->current = index;
        ScheduleWindowLocked(core_);
    }
    if (old != index && onPageChanged_) onPageChanged_(old, index);
    return true;
}

TextureRef PdfSession::RenderedPage(int index) const {
    std::lock_guard lock(core_->mutex);
    auto it = core_->pages.find(index);
    return it == core_->pages.end() ? nullptr : it->second;
}

void PdfSession::SetPixelWidth(int pixelWidth) {
    pixelWidth = std::clamp(pixelWidth, 1, PdfDocument::kMaxSide);
    std::lock_guard lock(core_->mutex);
    if (core_->pixelWidth == pixelWidth) return;
    core_->pixelWidth = pixelWidth;
    ResetPagesLocked(*core_);
    ScheduleWindowLocked(core_);
}

void PdfSession::SetTint(const PageTint& tint) {
    std::lock_guard lock(core_->mutex);
    if (core_->tint == tint) return;
    core_->tint = tint;
    ResetPagesLocked(*core_);
    ScheduleWindowLocked(core_);
}

int PdfSession::PixelWidth() const {
    std::lock_guard lock(core_->mutex);
    return core_->pixelWidth;
}

PageTint PdfSession::Tint() const {
    std::lock_guard lock(core_->mutex);
    return core_->tint;
}

void PdfSession::SetPageReadyHandler(PageReadyHandler handler) {
    core_->onPageReady = std::move(handler);
}

template <typename T>
void PdfSession::OnDocument(std::function<PdfResult<T>(PdfDocument&)> work,
                            std::function<void(const PdfResult<T>&)> onResult) {
    std::shared_ptr<PdfDocument> document;
    uint64_t generation;
    {
        std::lock_guard lock(core_->mutex);
        document = core_->document;
        generation = core_->openGeneration;
    }
    if (!document || state_ != State::Loaded) {
        if (onResult)
            onResult(PdfResult<T>::Failure(PdfErrorCode::BadArgument, "No PDF document is open"));
        return;
    }
    core_->engine.RunOnPdfThread(
        core_->tasks,
        [core = core_, document, generation, work = std::move(work),
         onResult = std::move(onResult)]() mutable {
            auto result = work(*document);
            core->tasks.PostToMain(
                [core, generation, result = std::move(result), onResult = std::move(onResult)] {
                    if (!core->alive) return;
                    {
                        std::lock_guard lock(core->mutex);
                        if (core->openGeneration != generation) return;
                    }
                    if (onResult) onResult(result);
                });
        },
        false);
}

void PdfSession::GetPageText(int index, TextHandler onText) {
    OnDocument<std::string>([index](PdfDocument& document) { return document.PageText(index); },
                            std::move(onText));
}

void PdfSession::GetOutline(OutlineHandler onOutline) {
    OnDocument<std::vector<PdfOutlineEntry>>(
        [](PdfDocument& document) { return document.Outline(); }, std::move(onOutline));
}

void PdfSession::Search(const std::string& needle, SearchHandler onHits) {
    OnDocument<std::vector<PdfTextHit>>(
        [needle](PdfDocument& document) {
            PdfResult<std::vector<PdfTextHit>> all;
            for (int page = 0; page < document.PageCount(); ++page) {
                auto hits = document.SearchPage(page, needle);
                if (!hits.Ok()) return hits;
                for (PdfTextHit& hit : hits.value) all.value.push_back(std::move(hit));
            }
            return all;
        },
        std::move(onHits));
}

}  // namespace kavlo
