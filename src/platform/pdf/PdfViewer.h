#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/PdfOutlineEntry.h"
#include "platform/pdf/PdfResult.h"
#include "platform/pdf/PdfTextHit.h"
#include "platform/scene/Component.h"
#include "platform/scene/Event.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class Image;
class PdfSession;
class RectTransform;
class ScrollRect;
class SceneObject;

// The PDF viewer control: shows one PDF file as a vertical page view, pages fitted to the width
// of its rectangle. Whatever the page count, only the pages near the view have objects (a few
// page objects are bound to whichever pages come near as the view moves), the page at the middle
// of the view is found by a binary search over the pages' tops, and the session keeps a bounded
// number of rendered pages. Set `filePath`, then activate the object: it opens the file. When the
// document is open, onDocumentLoaded(viewer) fires; every change of the current page (the page at
// the middle of the view, or one asked for with GoToPage) fires onPageChanged(viewer, old, new).
// The current, next and previous pages are rendered ahead on the worker side, so a page turn
// shows a page already made. SetPageTint multiplies every page by one colour. A file that is
// missing, empty, truncated or not a PDF leaves the viewer failed (IsFailed, LastError; the
// error is logged) and fires onLoadFailed. Deactivating the object closes the document.
//
// The viewer builds its own viewport, scroll view and page objects below its object.
class PdfViewer : public ComponentBase<PdfViewer> {
  public:
    std::string filePath;
    float pageSpacing = 12;
    // Display pixels per canvas point (set by the renderer's scale); pages are rendered at the
    // view's width times this.
    static inline float pixelsPerPoint = 2;

    Event<PdfViewer*, int, int> onPageChanged;
    Event<PdfViewer*> onDocumentLoaded;
    Event<PdfViewer*> onLoadFailed;

    PdfViewer();
    PdfViewer(const PdfViewer& other);
    ~PdfViewer() override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update(float deltaTime) override;
    // The frame after a jump to a page (which binds the pages around it); otherwise Update only
    // follows scrolling, resizing and rendered pages, which bring their own frames.
    double NextUpdateDue() const override;

    int PageCount() const;
    int CurrentPageIndex() const;
    // Makes `index` (clamped) the current page and scrolls it to the top of the view.
    void GoToPage(int index);
    void NextPage() { GoToPage(CurrentPageIndex() + 1); }
    void PreviousPage() { GoToPage(CurrentPageIndex() - 1); }
    bool IsLoaded() const;
    bool IsFailed() const;
    const PdfError& LastError() const;

    void SetPageTint(Color tint);
    Color PageTint() const { return tint_; }

    // Zoom: the pages' width over the view's (1 fits the width). Pages are rendered at the zoomed
    // width, never scaled up from a smaller rendering; pages wider than the view move sideways
    // (as far as the scroll view's horizontal switch allows), narrower ones stand centred. The
    // page being read stays in view. Clamped to kMinZoom..kMaxZoom.
    void SetZoom(float zoom);
    float Zoom() const { return zoom_; }
    // The zoom at which the current page fits the view whole (height and width).
    float FitPageZoom() const;
    static constexpr float kMinZoom = 0.25f;
    static constexpr float kMaxZoom = 4.0f;

    // The scroll view of the pages (its horizontal switch is the reading screen's to set).
    ScrollRect* ScrollView() const { return scroll_.get(); }
    // The page object showing page `index`, or nullptr when that page is far from the view.
    Image* PageImage(int index) const;
    // The page objects there are now: a few around the view, not one per page.
    int PageObjectCount() const { return static_cast<int>(slots_.size()); }
    // The text of a page, read off the main thread; `onText` runs later on the main thread.
    void GetPageText(int index, std::function<void(const PdfResult<std::string>&)> onText);
    // The document's contents, read off the main thread; `onOutline` runs later on the main
    // thread (at once, with an error, when no document is open).
    void GetOutline(std::function<void(const PdfResult<std::vector<PdfOutlineEntry>>&)> onOutline);
    // Every hit of `needle` in the document in reading order, found off the main thread;
    // `onHits` runs later on the main thread (at once, with an error, when no document is open).
    void Search(const std::string& needle,
                std::function<void(const PdfResult<std::vector<PdfTextHit>>&)> onHits);
    // Makes `index` (clamped) the current page and scrolls so that the place `top` (a fraction
    // of the page's height from its top) stands a third of the way down the view.
    void GoToPlace(int index, float top);

    // Marks laid over the pages: each hit's boxes in the highlight colour, those of hit
    // `current` (an index into `hits`, -1 for none) in the current colour. They follow the
    // pages as they scroll and zoom; an empty list takes them away.
    void SetHighlights(std::vector<PdfTextHit> hits, int current);
    const std::vector<PdfTextHit>& Highlights() const { return highlights_; }
    // The marks shown now on the page object of page `index` (none when that page is far away).
    std::vector<Image*> HighlightMarks(int index) const;
    Color highlightColor{1.0f, 0.86f, 0.1f, 0.38f};
    Color currentHighlightColor{1.0f, 0.5f, 0.0f, 0.55f};

  private:
    void Build();
    void Open();
    void OnLoaded(const PdfError& error);
    void MakePages();
    void ClearPages();
    void ShowRendered();
    // The part of the pages' column in view, in the column's own points from its top.
    struct View {
        float top = 0;
        float height = 0;
    };
    View ViewOfColumn() const;
    int PageAtViewCentre() const;
    // The page whose area (with the gap below it) holds `y`, points from the column's top.
    int PageAt(float y) const;
    float PageHeight(int index) const;
    float PageWidth() const;
    int WantedPixelWidth() const;
    // Recomputes the pages' tops when a page's proportions or the column's width changed.
    void UpdateTops();
    // Binds page objects to the pages near the view and places them; the others are let go.
    void BindNearView();
    void Bind(Image& image, int index);

    // Places the highlight marks of the page `slot` shows over its image.
    struct Slot;
    void PlaceMarks(Slot& slot);

    struct Slot {
        Ref<Image> image;
        int page = -1;        // -1: free
        int markedPage = -2;  // the page whose marks `marks` show
        uint64_t markedVersion = 0;
        std::vector<Ref<Image>> marks;  // reused from page to page
    };

    std::shared_ptr<PdfSession> session_;
    Ref<ScrollRect> scroll_;
    Ref<RectTransform> content_;
    std::vector<Slot> slots_;
    std::vector<float> aspect_;  // width / height of each page, from its first rendering; 0 unknown
    float knownAspect_ = 0;      // the proportions assumed for pages not yet rendered
    std::vector<float> tops_;    // top of each page in the column; the last entry ends the column
    float topsWidth_ = -1;
    bool topsDirty_ = true;
    Color tint_ = Color::White();
    std::string openedPath_;
    int pixelWidth_ = 0;
    bool suppressScrollTracking_ = false;
    float zoom_ = 1;
    std::vector<PdfTextHit> highlights_;
    int currentHighlight_ = -1;
    uint64_t highlightVersion_ = 1;
};

}  // namespace kavlo
