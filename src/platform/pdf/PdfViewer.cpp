/*
 * Shows a PDF as one scrolling column, with page objects made for the pages near the view and
 * reused as it moves. Open starts the session's work on a worker; OnLoaded gets the answer and
 * lays out the column. From then on Update turns the scroll position into the current page, which
 * steers what the session renders ahead. ShowRendered collects finished textures, and their
 * proportions may shift the column again through UpdateTops. The vectors aspect_, tops_ and slots_
 * describe the same document and are cleared together; UpdateTops must have filled tops_ before
 * Bind or PageAt can place a page.
 */
#include "platform/pdf/PdfViewer.h"

#include <algorithm>
#include <cmath>

#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/pdf/PdfSession.h"
#include "platform/scene/Scene.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"

namespace kavlo {

namespace {
// Pages not yet rendered are laid out as A5 portrait.
constexpr float kDefaultAspect = 148.0f / 210.0f;
// Pages farther than this from the current one give their pixels back.
constexpr int kKeepAround = 2;
}  // namespace

PdfViewer::PdfViewer() = default;

// A copy (a clone) shares no document with the original.
PdfViewer::PdfViewer(const PdfViewer& other)
    : ComponentBase<PdfViewer>(other),
      filePath(other.filePath),
      pageSpacing(other.pageSpacing),
      onPageChanged(other.onPageChanged),
      onDocumentLoaded(other.onDocumentLoaded),
      onLoadFailed(other.onLoadFailed),
      scroll_(other.scroll_),
      content_(other.content_),
      tint_(other.tint_) {}

PdfViewer::~PdfViewer() = default;

void PdfViewer::Awake() { Build(); }

void PdfViewer::Build() {
    // A copied viewer already has scroll_ set from the original, so it gets no second viewport.
    if (scroll_) return;
    Scene& s = scene();
    if (!object().GetComponent<RectTransform>()) object().AddComponent<RectTransform>();
    auto& viewport = s.CreateObject("Viewport", &object());
    auto& vrt = viewport.AddComponent<RectTransform>();
    vrt.Stretch();
    auto& backdrop = viewport.AddComponent<Image>();
    backdrop.color = Color::Clear();
    viewport.AddComponent<RectMask2D>();
    auto& scroll = viewport.AddComponent<ScrollRect>();

    // The column of pages: as wide as the view, as tall as all the pages with their gaps. The
    // viewer places the few page objects itself; no layout group walks the pages.
    auto& pages = s.CreateObject("Pages", &viewport);
    auto& crt = pages.AddComponent<RectTransform>();
    // Anchored to the top edge with the pivot there too, so anchoredPosition.y is the distance
    // scrolled down: setting it to a page's entry in tops_ brings that page's top to the top of
    // the view.
    crt.anchorMin = {0, 1};
    crt.anchorMax = {1, 1};
    crt.pivot = {0.5f, 1};
    crt.sizeDelta = {0, 0};
    crt.anchoredPosition = {0, 0};

    scroll.content = &crt;
    scroll.viewport = &vrt;
    scroll.horizontal = true;
    scroll.vertical = true;
    scroll_ = &scroll;
    content_ = &crt;
}

void PdfViewer::OnEnable() { Open(); }

// The session object and its handlers stay for the next OnEnable, which opens filePath again from
// its first page. Closing makes the session drop answers still on their way, so none arrives for
// pages cleared here.
void PdfViewer::OnDisable() {
    if (session_) session_->Close();
    ClearPages();
    openedPath_.clear();
}

void PdfViewer::Open() {
    if (filePath.empty()) return;
    PdfEngine* engine = services().pdf;
    TaskSystem* tasks = services().tasks;
    if (!engine || !tasks) return;
    if (!session_) {
        session_ = std::make_shared<PdfSession>(*engine, *tasks);
        // The handlers hold a Ref and test it, because they are kept by the session and may be
        // called when the viewer is gone.
        Ref<PdfViewer> self(this);
        session_->SetPageChangedHandler([self](int oldIndex, int newIndex) {
            if (!self) return;
            // Bound before the listeners run, so that they find the new page's object in place.
            self->BindNearView();
            self->onPageChanged.Invoke(self.get(), oldIndex, newIndex);
        });
        // Index and result are ignored: ShowRendered asks the session about the bound pages
        // itself. A failed page yields no texture there and stays without a picture.
        session_->SetPageReadyHandler([self](int, const PdfResult<TextureRef>&) {
            if (self) self->ShowRendered();
        });
    }
    pixelWidth_ = WantedPixelWidth();
    // Set before Open, because page 0 is drawn right after the file is opened, at the width the
    // session holds then. A later change would throw that picture away.
    session_->SetPixelWidth(pixelWidth_);
    ClearPages();
    openedPath_ = filePath;
    Ref<PdfViewer> self(this);
    session_->Open(filePath, [self](const PdfError& error) {
        if (self) self->OnLoaded(error);
    });
}

void PdfViewer::OnLoaded(const PdfError& error) {
    if (error) {
        onLoadFailed.Invoke(this);
        return;
    }
    // The column must exist before BindNearView can choose pages, and both come before
    // onDocumentLoaded so that a listener can already call GoToPage.
    MakePages();
    BindNearView();
    onDocumentLoaded.Invoke(this);
}

void PdfViewer::MakePages() {
    ClearPages();
    const int count = session_ ? session_->PageCount() : 0;
    // An aspect of 0 means not known yet; PageHeight then falls back to knownAspect_ or the
    // default.
    aspect_.assign(static_cast<size_t>(count), 0.0f);
    knownAspect_ = 0;
    topsDirty_ = true;
    content_->anchoredPosition = {0, 0};
    UpdateTops();
}

// Leaves tops_ empty, which makes BindNearView return early and tells UpdateTops that there is no
// old position to preserve.
void PdfViewer::ClearPages() {
    for (auto& slot : slots_)
        if (slot.image) scene().Destroy(slot.image->object());
    slots_.clear();
    aspect_.clear();
    tops_.clear();
    knownAspect_ = 0;
    topsDirty_ = true;
}

float PdfViewer::PageWidth() const {
    const auto* rt = object().GetComponent<RectTransform>();
    return (rt ? rt->rect().width : 0) * zoom_;
}

// The width in pixels that a page covers on screen. With a view 400 wide, zoom 1.5 and
// pixelsPerPoint 2 it is 1200. The lower bound of 64 also covers a view that has no size yet.
int PdfViewer::WantedPixelWidth() const {
    return std::clamp(static_cast<int>(std::lround(PageWidth() * pixelsPerPoint)), 64,
                      PdfDocument::kMaxSide);
}

// Before a document is loaded this keeps the zoom without asking for a render; Open works out the
// pixel width from it later.
void PdfViewer::SetZoom(float zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_) return;
    zoom_ = zoom;
    const bool loaded = session_ && session_->GetState() == PdfSession::State::Loaded;
    if (loaded) {
        // The pages at the new width are drawn on the PDF threads while the column is laid out.
        pixelWidth_ = WantedPixelWidth();
        session_->SetPixelWidth(pixelWidth_);
    }
    topsDirty_ = true;
    UpdateTops();
    // The column may have become shorter or narrower than the present scroll offset allows, so the
    // offset is clamped before the pages near the view are chosen.
    if (scroll_) scroll_->Clamp();
    if (loaded) BindNearView();
}

float PdfViewer::FitPageZoom() const {
    const auto* rt = object().GetComponent<RectTransform>();
    if (!rt || rt->rect().width <= 0 || rt->rect().height <= 0) return 1;
    const int count = static_cast<int>(aspect_.size());
    const size_t current = static_cast<size_t>(
        std::clamp(session_ ? session_->CurrentPage() : 0, 0, std::max(0, count - 1)));
    float aspect = current < aspect_.size() ? aspect_[current] : 0;
    if (aspect <= 0) aspect = knownAspect_ > 0 ? knownAspect_ : kDefaultAspect;
    const float byHeight = rt->rect().height * aspect / rt->rect().width;
    return std::clamp(std::min(1.0f, byHeight), kMinZoom, kMaxZoom);
}

// Width divided by aspect (width over height). The fallbacks are positive, so an unrendered page
// still gets a usable height, which changes once its texture shows the real proportions.
float PdfViewer::PageHeight(int index) const {
    const float width = PageWidth();
    const size_t i = static_cast<size_t>(index);
    float aspect = i < aspect_.size() ? aspect_[i] : 0;
    if (aspect <= 0) aspect = knownAspect_ > 0 ? knownAspect_ : kDefaultAspect;
    return width / aspect;
}

// Recomputes where each page starts. tops_ holds one entry more than there are pages: three pages
// 500 tall with a spacing of 10 give 0, 510, 1020 and 1530, and a column 1520 tall, without the
// gap after the last page. Returns at once when neither the page width nor a proportion has
// changed, so Update can call it each time.
void PdfViewer::UpdateTops() {
    if (!content_) return;
    const float width = PageWidth();
    if (!topsDirty_ && width == topsWidth_) return;
    // The column is as wide as the pages when they are wider than the view, else the view.
    const auto* own = object().GetComponent<RectTransform>();
    const float viewWidth = own ? own->rect().width : width;
    // The anchors already span the view, so sizeDelta.x is just the excess: a page 600 wide in a
    // view of 400 gives 200.
    content_->sizeDelta = {std::max(0.0f, width - viewWidth), content_->sizeDelta.y};
    const int count = static_cast<int>(aspect_.size());
    const int current =
        session_ ? std::clamp(session_->CurrentPage(), 0, std::max(0, count - 1)) : 0;
    // Old tops can be compared with new ones only if they were made for the same number of pages;
    // after MakePages they are gone and the column stays at its start.
    const bool had = static_cast<int>(tops_.size()) == count + 1 && count > 0;
    const float oldTop = had ? tops_[static_cast<size_t>(current)] : 0;
    tops_.resize(static_cast<size_t>(count) + 1);
    float top = 0;
    for (int i = 0; i < count; ++i) {
        tops_[static_cast<size_t>(i)] = top;
        top += PageHeight(i) + pageSpacing;
    }
    tops_[static_cast<size_t>(count)] = top;
    topsWidth_ = width;
    topsDirty_ = false;
    content_->sizeDelta = {content_->sizeDelta.x, count > 0 ? top - pageSpacing : 0};
    // Pages above the view that changed their height leave the page being read where it was.
    if (had)
        content_->anchoredPosition = {
            content_->anchoredPosition.x,
            content_->anchoredPosition.y + tops_[static_cast<size_t>(current)] - oldTop};
    // Pages already bound have to follow their new tops and heights; the transforms do not read
    // tops_ themselves.
    for (auto& slot : slots_)
        if (slot.image && slot.page >= 0) Bind(*slot.image, slot.page);
}

// The visible part of the column in the column's own units, measured down from its top. World y
// grows upwards, so a column top at 900 over a view top at 700 means 200 scrolled, or 100 at scale
// 2. The top is negative when the column is pulled below the view's upper edge.
PdfViewer::View PdfViewer::ViewOfColumn() const {
    View view;
    if (!scroll_ || !content_) return view;
    const Rect v = scroll_->ViewportRect()->WorldRect();
    const RectTransform::WorldFrame c = content_->Frame();
    const float scale = c.scaleY != 0 ? c.scaleY : 1;
    view.top = (c.rect.yMax() - v.yMax()) / scale;
    view.height = v.height / scale;
    return view;
}

int PdfViewer::PageAt(float y) const {
    const int count = static_cast<int>(tops_.size()) - 1;
    if (count <= 0) return 0;
    const auto end = tops_.begin() + count;
    // The last page starting at or above y. The search leaves out the closing entry of tops_,
    // which is the end of the column and no page. A y above the column gives -1, clamped to page
    // 0.
    int index = static_cast<int>(std::upper_bound(tops_.begin(), end, y) - tops_.begin()) - 1;
    index = std::clamp(index, 0, count - 1);
    // In the gap below a page, the nearer of the two pages.
    const float bottom = tops_[static_cast<size_t>(index)] + PageHeight(index);
    // With page 0 ending at 500 and page 1 starting at 510, y = 508 goes to page 1 (2 away against
    // 8) and y = 503 stays with page 0; a tie stays with the upper page.
    if (y > bottom && index + 1 < count && tops_[static_cast<size_t>(index) + 1] - y < y - bottom)
        ++index;
    return index;
}

int PdfViewer::PageAtViewCentre() const {
    if (tops_.size() < 2) return 0;
    const View view = ViewOfColumn();
    return PageAt(view.top + view.height / 2);
}

// Also how BindNearView tells whether a page already has a slot. Freed slots carry page -1 and do
// not match a real index.
Image* PdfViewer::PageImage(int index) const {
    for (const auto& slot : slots_)
        if (slot.page == index && slot.image) return slot.image.get();
    return nullptr;
}

void PdfViewer::Bind(Image& image, int index) {
    auto* rt = image.object().GetComponent<RectTransform>();
    // Narrower than the column (zoomed out): centred in it.
    const float columnWidth = content_ ? content_->rect().width : PageWidth();
    // The page is stretched across the column, so its width is given as a difference: at zoom 0.5
    // in a view of 400 it is 200 - 400 = -200. A page wider than the view has widened the column
    // instead, and the difference is 0.
    const Vector2 size{std::min(0.0f, PageWidth() - columnWidth), PageHeight(index)};
    const Vector2 position{0, -tops_[static_cast<size_t>(index)]};
    // Written only when different, so that binding a page already in place leaves its transform
    // untouched.
    if (!(rt->sizeDelta == size)) rt->sizeDelta = size;
    if (!(rt->anchoredPosition == position)) rt->anchoredPosition = position;
}

// Gives the pages near the view a slot each. Slots outside the range are freed first, so that the
// pages coming in can take them over before new objects are made; pages still in range keep their
// slot and picture.
void PdfViewer::BindNearView() {
    if (!session_ || !content_ || tops_.size() < 2) return;
    const int count = static_cast<int>(tops_.size()) - 1;
    const View view = ViewOfColumn();
    const int current = std::clamp(session_->CurrentPage(), 0, count - 1);
    // The view and half a view above and below it, and the pages on each side of the current.
    int first = std::min(current - 1, PageAt(view.top - view.height / 2));
    int last = std::max(current + 1, PageAt(view.top + view.height * 1.5f));
    first = std::max(first, 0);
    last = std::min(last, count - 1);

    for (auto& slot : slots_)
        if (!slot.image || slot.page < first || slot.page > last) slot.page = -1;
    for (int index = first; index <= last; ++index) {
        if (PageImage(index)) continue;
        Slot* free = nullptr;
        for (auto& slot : slots_)
            if (slot.page < 0 && slot.image) {
                free = &slot;
                break;
            }
        if (!free) {
            auto& page = scene().CreateObject("Page", &content_->object());
            auto& rt = page.AddComponent<RectTransform>();
            rt.anchorMin = {0, 1};
            rt.anchorMax = {1, 1};
            rt.pivot = {0.5f, 1};
            auto& image = page.AddComponent<Image>();
            image.raycastTarget = true;
            slots_.push_back({Ref<Image>(&image), -1});
            free = &slots_.back();
        }
        free->page = index;
        Image& image = *free->image;
        image.object().SetName("Page " + std::to_string(index + 1));
        image.color = tint_;
        // A reused slot still holds the previous page's picture; ShowRendered below sets the new
        // one if it is ready.
        image.sprite = nullptr;
        Bind(image, index);
        if (!image.object().activeSelf()) image.object().SetActive(true);
    }
    // Slots left over are hidden, not destroyed, and let go of their texture; a later call can
    // take them again.
    for (auto& slot : slots_)
        if (slot.page < 0 && slot.image && slot.image->object().activeSelf()) {
            slot.image->sprite = nullptr;
            slot.image->object().SetActive(false);
        }
    // After the slots have their final pages, since marks are placed by slot.page. Slots whose
    // page and highlights are unchanged return at once.
    for (auto& slot : slots_) PlaceMarks(slot);
    ShowRendered();
}

// Gives the bound pages the textures the session has ready and learns their real proportions. It
// can be called at any time after Open, since it changes nothing for pages already up to date.
void PdfViewer::ShowRendered() {
    if (!session_) return;
    const int current = session_->CurrentPage();
    bool proportionsChanged = false;
    for (auto& slot : slots_) {
        Image* image = slot.image.get();
        const int i = slot.page;
        if (!image || i < 0) continue;
        // The session renders at most two pages ahead of the current one, so the distance kept
        // here covers its whole window.
        if (std::abs(i - current) > kKeepAround) {
            image->sprite = nullptr;
            continue;
        }
        TextureRef texture = session_->RenderedPage(i);
        // A page not ready keeps the sprite it has: after a zoom, the picture at the old width
        // stays until the new one arrives.
        if (!texture) continue;
        if (!image->sprite || image->sprite->texture != texture)
            image->sprite = ImageLoader::SpriteFor(texture, openedPath_);
        const float aspect =
            static_cast<float>(texture->Width()) / static_cast<float>(texture->Height());
        float& known = aspect_[static_cast<size_t>(i)];
        if (known != aspect) {
            known = aspect;
            // Pages not rendered yet take the first page's proportions, else the first known.
            if (i == 0 || knownAspect_ <= 0) knownAspect_ = aspect;
            proportionsChanged = true;
        }
    }
    // Done once after the loop, so that several new pages cost one layout. UpdateTops reads the
    // proportions for all pages, not just the one that changed.
    if (proportionsChanged) {
        topsDirty_ = true;
        UpdateTops();
    }
}

void PdfViewer::Update(float) {
    if (!session_ || session_->GetState() != PdfSession::State::Loaded) return;
    // Picks up changes that do not pass through SetZoom, such as a resized view or another
    // pixelsPerPoint. The session drops its rendered pages on a new width, hence the comparison
    // first.
    const int pixelWidth = WantedPixelWidth();
    if (pixelWidth != pixelWidth_) {
        pixelWidth_ = pixelWidth;
        session_->SetPixelWidth(pixelWidth_);
    }
    UpdateTops();
    // After a jump the current page was chosen by the caller, so for one update it is not derived
    // from the scroll position.
    if (suppressScrollTracking_) {
        suppressScrollTracking_ = false;
        BindNearView();
        return;
    }
    const int atCentre = PageAtViewCentre();
    if (atCentre != session_->CurrentPage())
        session_->GoToPage(atCentre);  // binds the pages around it
    else
        BindNearView();
}

// While a jump is settling an update is due now, so that the flag is cleared and scroll tracking
// resumes even if nothing else asks for a frame.
double PdfViewer::NextUpdateDue() const {
    return suppressScrollTracking_ ? scene().time() : kNoFrameNeeded;
}

int PdfViewer::PageCount() const {
    return session_ && session_->GetState() == PdfSession::State::Loaded ? session_->PageCount()
                                                                         : 0;
}

int PdfViewer::CurrentPageIndex() const { return session_ ? session_->CurrentPage() : 0; }

void PdfViewer::GoToPage(int index) {
    if (!session_ || session_->GetState() != PdfSession::State::Loaded) return;
    index = std::clamp(index, 0, session_->PageCount() - 1);
    // The tops must match the present width before one of them is used as a scroll position.
    UpdateTops();
    if (content_ && static_cast<size_t>(index) < tops_.size())
        content_->anchoredPosition = {content_->anchoredPosition.x,
                                      tops_[static_cast<size_t>(index)]};
    // The layout pass settles the new position this frame; the page stays current meanwhile.
    suppressScrollTracking_ = true;
    // Comes last because the session calls the page-changed handler before returning, and that
    // handler reads the column's position. If the page is already current the handler does not
    // run, and the next Update does the binding.
    session_->GoToPage(index);
}

bool PdfViewer::IsLoaded() const {
    return session_ && session_->GetState() == PdfSession::State::Loaded;
}

bool PdfViewer::IsFailed() const {
    return session_ && session_->GetState() == PdfSession::State::Failed;
}

const PdfError& PdfViewer::LastError() const {
    // Static because a reference is returned, which must outlive the call when there is no
    // session.
    static const PdfError none;
    return session_ ? session_->LastError() : none;
}

void PdfViewer::SetPageTint(Color tint) {
    // Remembered for page objects made or reused later by BindNearView. This colours the images
    // and does not touch the session's own tint, so no page is rendered again.
    tint_ = tint;
    for (auto& slot : slots_)
        if (slot.image) slot.image->color = tint;
}

void PdfViewer::GetPageText(int index, std::function<void(const PdfResult<std::string>&)> onText) {
    // Without a session the answer comes before this returns. With one it comes later on the main
    // thread, or at once if no document is loaded.
    if (!session_) {
        PdfResult<std::string> none;
        none.error = {PdfErrorCode::BadArgument, "No document is open"};
        onText(none);
        return;
    }
    session_->GetPageText(index, std::move(onText));
}

void PdfViewer::GetOutline(
    std::function<void(const PdfResult<std::vector<PdfOutlineEntry>>&)> onOutline) {
    if (!session_) {
        onOutline(PdfResult<std::vector<PdfOutlineEntry>>::Failure(PdfErrorCode::BadArgument,
                                                                   "No document is open"));
        return;
    }
    session_->GetOutline(std::move(onOutline));
}

void PdfViewer::Search(const std::string& needle,
                       std::function<void(const PdfResult<std::vector<PdfTextHit>>&)> onHits) {
    if (!session_) {
        onHits(PdfResult<std::vector<PdfTextHit>>::Failure(PdfErrorCode::BadArgument,
                                                           "No document is open"));
        return;
    }
    session_->Search(needle, std::move(onHits));
}

// Scrolls so that the place lies a third of the view below its top. On a page 900 tall in a view
// of 600, top 0.5 scrolls 450 - 200 = 250 into the page; top 0.1 would give -110, so the page's
// own top is used.
void PdfViewer::GoToPlace(int index, float top) {
    if (!session_ || session_->GetState() != PdfSession::State::Loaded) return;
    index = std::clamp(index, 0, session_->PageCount() - 1);
    UpdateTops();
    if (content_ && static_cast<size_t>(index) < tops_.size()) {
        const float within =
            std::clamp(top, 0.0f, 1.0f) * PageHeight(index) - ViewOfColumn().height / 3;
        content_->anchoredPosition = {content_->anchoredPosition.x,
                                      tops_[static_cast<size_t>(index)] + std::max(0.0f, within)};
        // Near the end of the column the wanted offset can exceed what can be scrolled.
        if (scroll_) scroll_->Clamp();
    }
    suppressScrollTracking_ = true;
    session_->GoToPage(index);
    // Needed when the page was already current: the session then reports no change, yet the view
    // has moved within the page.
    BindNearView();
}

// The index current points into hits; one out of range means that no hit stands out. The new
// version number makes PlaceMarks redo slots whose page has not changed.
void PdfViewer::SetHighlights(std::vector<PdfTextHit> hits, int current) {
    highlights_ = std::move(hits);
    currentHighlight_ =
        current >= 0 && current < static_cast<int>(highlights_.size()) ? current : -1;
    ++highlightVersion_;
    for (auto& slot : slots_) PlaceMarks(slot);
}

std::vector<Image*> PdfViewer::HighlightMarks(int index) const {
    std::vector<Image*> shown;
    for (const auto& slot : slots_) {
        // A slot whose marks were placed for another page is passed over, as they do not belong to
        // this one.
        if (slot.page != index || slot.markedPage != index) continue;
        for (const auto& mark : slot.marks)
            if (mark && mark->object().activeSelf()) shown.push_back(mark.get());
    }
    return shown;
}

// Fits a slot's marks to its page, one for each box, reusing those made before and hiding the
// surplus. A freed slot (page -1) skips the loop, so its marks are all hidden.
void PdfViewer::PlaceMarks(Slot& slot) {
    if (!slot.image) return;
    if (slot.markedPage == slot.page && slot.markedVersion == highlightVersion_) return;
    slot.markedPage = slot.page;
    slot.markedVersion = highlightVersion_;
    size_t used = 0;
    for (size_t h = 0; h < highlights_.size() && slot.page >= 0; ++h) {
        const PdfTextHit& hit = highlights_[h];
        if (hit.page != slot.page) continue;
        // Compared by hit, not by box, so a hit running over two lines has both its marks in the
        // current colour.
        const bool current = static_cast<int>(h) == currentHighlight_;
        for (const PdfPageBox& box : hit.boxes) {
            if (used == slot.marks.size()) {
                auto& object = scene().CreateObject("Highlight", &slot.image->object());
                object.AddComponent<RectTransform>();
                auto& mark = object.AddComponent<Image>();
                mark.raycastTarget = false;  // the page under it still scrolls
                slot.marks.emplace_back(&mark);
            }
            Image* mark = slot.marks[used++].get();
            if (!mark) continue;
            auto* rt = mark->object().GetComponent<RectTransform>();
            // Anchored to the page's fractions, the mark scales with the page.
            rt->anchorMin = {box.left, 1 - box.bottom};
            // Boxes measure down from the page's top, anchors up from its bottom: a box from 0.1
            // to 0.15 spans anchors 0.85 to 0.9.
            rt->anchorMax = {box.right, 1 - box.top};
            rt->sizeDelta = {0, 0};
            rt->anchoredPosition = {0, 0};
            mark->color = current ? currentHighlightColor : highlightColor;
            if (!mark->object().activeSelf()) mark->object().SetActive(true);
        }
    }
    for (size_t i = used; i < slot.marks.size(); ++i)
        if (slot.marks[i] && slot.marks[i]->object().activeSelf())
            slot.marks[i]->object().SetActive(false);
}

}  // namespace kavlo
