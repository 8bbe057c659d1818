#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/PdfResult.h"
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
// of its rectangle. Set `filePath`, then activate the object: it opens the file. When the document
// is open, onDocumentLoaded(viewer) fires; every change of the current page (the page at the
// middle of the view, or one asked for with GoToPage) fires onPageChanged(viewer, old, new).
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

    // The scroll view of the pages (its horizontal switch is the reading screen's to set).
    ScrollRect* ScrollView() const { return scroll_.get(); }
    // The page objects, one per page of the open document.
    const std::vector<Ref<Image>>& PageImages() const { return pages_; }
    // The text of a page, read off the main thread; `onText` runs later on the main thread.
    void GetPageText(int index, std::function<void(const PdfResult<std::string>&)> onText);

private:
    void Build();
    void Open();
    void OnLoaded(const PdfError& error);
    void MakePages();
    void ClearPages();
    void ShowRendered();
    int PageAtViewCentre() const;
    float PageHeight(int index) const;

    std::shared_ptr<PdfSession> session_;
    Ref<ScrollRect> scroll_;
    Ref<RectTransform> content_;
    std::vector<Ref<Image>> pages_;
    std::vector<float> aspect_;  // width / height of each page, from its first rendering
    Color tint_ = Color::White();
    std::string openedPath_;
    int pixelWidth_ = 0;
    bool suppressScrollTracking_ = false;
};

}  // namespace kavlo
