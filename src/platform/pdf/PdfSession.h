#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/images/Texture.h"
#include "platform/pdf/PageTint.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/pdf/PdfOutlineEntry.h"
#include "platform/pdf/PdfResult.h"
#include "platform/pdf/PdfTextHit.h"

namespace kavlo {

class PdfDocument;
class TaskSystem;

// One document shown page by page: what the PDF viewer control stands on. It opens the file on a
// worker, keeps the current page, renders pages to RGBA textures at the width the screen asks for
// (with the page tint) on the engine's PDF threads, and renders ahead: whenever the current page
// changes, the current page, the next one in the direction of reading, the one on the other side
// and the one after the next are rendered, in that order and side by side on the PDF threads, so
// that page turns find their pages made. A few rendered pages are kept (at least those four);
// those farthest from the current page go first, before a page is drawn rather than after, so
// that the pages kept and those being drawn together stay within `cachePages` (the pages the
// screen still shows aside).
//
// Main thread only; every handler runs on the main thread. Results of work started for an earlier
// document, width or tint are dropped, never shown.
class PdfSession {
  public:
    enum class State { Closed, Opening, Loaded, Failed };

    struct Options {
        int pixelWidth = 1080;
        // Rendered pages kept, those being drawn included; at least the 4 rendered around the
        // current one.
        int cachePages = 4;
        PageTint tint;
    };

    // With no error when the document is open, else the reason it is not.
    using LoadedHandler = std::function<void(const PdfError& error)>;
    using PageChangedHandler = std::function<void(int oldIndex, int newIndex)>;
    // A page of the render-ahead window is ready (the texture), or failed (the error).
    using PageReadyHandler = std::function<void(int index, const PdfResult<TextureRef>& page)>;
    using TextHandler = std::function<void(const PdfResult<std::string>& text)>;
    using OutlineHandler = std::function<void(const PdfResult<std::vector<PdfOutlineEntry>>&)>;
    using SearchHandler = std::function<void(const PdfResult<std::vector<PdfTextHit>>&)>;

    // The engine is copied (it is a shared handle); the task system must outlive the session's
    // work (it does when it outlives the session: its destructor runs the jobs left).
    PdfSession(PdfEngine engine, TaskSystem& tasks);
    PdfSession(PdfEngine engine, TaskSystem& tasks, Options options);
    // Drops every pending answer; work under way finishes on the workers and is discarded.
    ~PdfSession();
    PdfSession(const PdfSession&) = delete;
    PdfSession& operator=(const PdfSession&) = delete;

    // Closes the document shown now and opens `path` on a worker (state Opening). `onLoaded` runs
    // once, later: with no error when the document is open (state Loaded, the page count known,
    // current page 0, page 0 already being rendered, then pages 1 and 2), with the error otherwise
    // (state Failed, LastError() set). A later Open or Close before that answer drops it.
    void Open(const std::string& path, LoadedHandler onLoaded);
    // Closes the document (state Closed); pending answers are dropped.
    void Close();

    State GetState() const { return state_; }
    const PdfError& LastError() const { return error_; }
    const std::string& Path() const { return path_; }
    int PageCount() const { return pageCount_; }  // 0 unless Loaded
    int CurrentPage() const { return currentPage_; }

    // Makes `index`, clamped to the pages there are, the current page and renders the window
    // around it. When the current page changes, the page-changed handler runs (old, new) before
    // this returns. False, and nothing happens, unless the state is Loaded.
    bool GoToPage(int index);

    // The page as rendered at the present width and tint when it is ready, else nullptr.
    // Constant time: this is how a page rendered ahead is handed over.
    TextureRef RenderedPage(int index) const;

    // Changing the width or the tint drops the rendered pages and renders the window again;
    // setting the value already in use does nothing. Both carry over to the next document.
    void SetPixelWidth(int pixelWidth);
    void SetTint(const PageTint& tint);
    int PixelWidth() const;
    PageTint Tint() const;

    void SetPageChangedHandler(PageChangedHandler handler) { onPageChanged_ = std::move(handler); }
    void SetPageReadyHandler(PageReadyHandler handler);

    // The text of a page, read on a worker; `onText` runs later on the main thread, unless the
    // document is closed first. Without a loaded document it answers at once with an error.
    void GetPageText(int index, TextHandler onText);
    // The document's outline (PdfDocument::Outline), read on a worker; answered as GetPageText.
    void GetOutline(OutlineHandler onOutline);
    // Every hit of `needle` in the document, page after page (PdfDocument::SearchPage), found on
    // a worker and answered as GetPageText. The first page that cannot be searched fails the
    // search.
    void Search(const std::string& needle, SearchHandler onHits);

    struct Core;  // the state the workers share; defined in the source file

  private:
    // Runs `work` with the open document on a PDF thread and hands its result to `onResult` on
    // the main thread, unless the document is closed first.
    template <typename T>
    void OnDocument(std::function<PdfResult<T>(PdfDocument&)> work,
                    std::function<void(const PdfResult<T>&)> onResult);

    std::shared_ptr<Core> core_;
    State state_ = State::Closed;
    PdfError error_;
    std::string path_;
    int pageCount_ = 0;
    int currentPage_ = 0;
    PageChangedHandler onPageChanged_;
};

}  // namespace kavlo
