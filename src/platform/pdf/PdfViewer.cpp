#include "platform/pdf/PdfViewer.h"

#include <algorithm>
#include <cmath>

#include "platform/pdf/PdfEngine.h"
#include "platform/pdf/PdfSession.h"
#include "platform/scene/Scene.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/LayoutGroup.h"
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

    auto& pages = s.CreateObject("Pages", &viewport);
    auto& crt = pages.AddComponent<RectTransform>();
    crt.anchorMin = {0, 1};
    crt.anchorMax = {1, 1};
    crt.pivot = {0.5f, 1};
    crt.sizeDelta = {0, 0};
    crt.anchoredPosition = {0, 0};
    auto& column = pages.AddComponent<VerticalLayoutGroup>();
    column.spacing = pageSpacing;
    column.childControlWidth = true;
    column.childForceExpandWidth = true;
    column.childControlHeight = true;
    pages.AddComponent<ContentSizeFitter>().verticalFit = ContentSizeFitter::FitMode::PreferredSize;

    scroll.content = &crt;
    scroll.viewport = &vrt;
    scroll.horizontal = true;
    scroll.vertical = true;
    scroll_ = &scroll;
    content_ = &crt;
}

void PdfViewer::OnEnable() { Open(); }

void PdfViewer::OnDisable() {
    if (session_) session_->Close();
    ClearPages();
    openedPath_.clear();
}

void PdfViewer::Open() {
    if (filePath.empty()) return;
    PdfEngine* engine = Platform().pdf;
    TaskSystem* tasks = Platform().tasks;
    if (!engine || !tasks) return;
    if (!session_) {
        session_ = std::make_shared<PdfSession>(*engine, *tasks);
        Ref<PdfViewer> self(this);
        session_->SetPageChangedHandler([self](int oldIndex, int newIndex) {
            if (!self) return;
            self->ShowRendered();
            self->onPageChanged.Invoke(self.get(), oldIndex, newIndex);
        });
        session_->SetPageReadyHandler([self](int index, const PdfResult<TextureRef>&) {
            if (self) self->ShowRendered();
            (void)index;
        });
    }
    const float width = object().GetComponent<RectTransform>()->rect().width;
    pixelWidth_ = std::clamp(static_cast<int>(std::lround(width * pixelsPerPoint)), 64, 4096);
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
    MakePages();
    ShowRendered();
    onDocumentLoaded.Invoke(this);
}

void PdfViewer::MakePages() {
    ClearPages();
    const int count = session_ ? session_->PageCount() : 0;
    aspect_.assign(static_cast<size_t>(count), 0.0f);
    Scene& s = scene();
    auto& pagesObject = content_->object();
    const float width = content_->rect().width;
    for (int i = 0; i < count; ++i) {
        auto& page = s.CreateObject("Page " + std::to_string(i + 1), &pagesObject);
        page.AddComponent<RectTransform>();
        auto& image = page.AddComponent<Image>();
        image.color = tint_;
        image.raycastTarget = true;
        page.AddComponent<LayoutElement>().preferredHeight = width / kDefaultAspect;
        pages_.emplace_back(&image);
    }
    content_->anchoredPosition = {0, 0};
}

void PdfViewer::ClearPages() {
    for (auto& page : pages_)
        if (page) scene().Destroy(page->object());
    pages_.clear();
    aspect_.clear();
}

float PdfViewer::PageHeight(int index) const {
    const float width = content_ ? content_->rect().width : 0;
    const size_t i = static_cast<size_t>(index);
    float aspect = i < aspect_.size() && aspect_[i] > 0 ? aspect_[i] : 0;
    if (aspect <= 0 && !aspect_.empty() && aspect_[0] > 0) aspect = aspect_[0];
    if (aspect <= 0) aspect = kDefaultAspect;
    return width / aspect;
}

void PdfViewer::ShowRendered() {
    if (!session_) return;
    const int current = session_->CurrentPage();
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
        Image* image = pages_[static_cast<size_t>(i)].get();
        if (!image) continue;
        if (std::abs(i - current) > kKeepAround) {
            image->sprite = nullptr;
            continue;
        }
        TextureRef texture = session_->RenderedPage(i);
        if (!texture) continue;
        if (!image->sprite || image->sprite->texture != texture)
            image->sprite = ImageLoader::SpriteFor(texture, openedPath_);
        const float aspect = static_cast<float>(texture->Width()) / static_cast<float>(texture->Height());
        if (aspect_[static_cast<size_t>(i)] != aspect) {
            aspect_[static_cast<size_t>(i)] = aspect;
            for (int j = 0; j < static_cast<int>(pages_.size()); ++j)
                if (auto* le = pages_[static_cast<size_t>(j)]->object().GetComponent<LayoutElement>())
                    le->preferredHeight = PageHeight(j);
        }
    }
}

int PdfViewer::PageAtViewCentre() const {
    if (!scroll_ || pages_.empty()) return 0;
    const Rect view = scroll_->ViewportRect()->WorldRect();
    const float centre = view.y + view.height / 2;
    int best = 0;
    float bestDistance = 1e30f;
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
        const Image* image = pages_[static_cast<size_t>(i)].get();
        if (!image) continue;
        const Rect r = image->object().GetComponent<RectTransform>()->WorldRect();
        if (centre >= r.y && centre <= r.yMax()) return i;
        const float d = std::min(std::abs(centre - r.y), std::abs(centre - r.yMax()));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void PdfViewer::Update(float) {
    if (!session_ || session_->GetState() != PdfSession::State::Loaded) return;
    const float width = object().GetComponent<RectTransform>()->rect().width;
    const int pixelWidth = std::clamp(static_cast<int>(std::lround(width * pixelsPerPoint)), 64, 4096);
    if (pixelWidth != pixelWidth_) {
        pixelWidth_ = pixelWidth;
        session_->SetPixelWidth(pixelWidth_);
    }
    if (suppressScrollTracking_) {
        suppressScrollTracking_ = false;
        return;
    }
    const int atCentre = PageAtViewCentre();
    if (atCentre != session_->CurrentPage()) session_->GoToPage(atCentre);
}

int PdfViewer::PageCount() const {
    return session_ && session_->GetState() == PdfSession::State::Loaded ? session_->PageCount() : 0;
}

int PdfViewer::CurrentPageIndex() const { return session_ ? session_->CurrentPage() : 0; }

void PdfViewer::GoToPage(int index) {
    if (!session_ || session_->GetState() != PdfSession::State::Loaded) return;
    index = std::clamp(index, 0, session_->PageCount() - 1);
    float top = 0;
    for (int i = 0; i < index; ++i) top += PageHeight(i) + pageSpacing;
    if (content_) content_->anchoredPosition.y = top;
    // The layout pass settles the new position this frame; the page stays current meanwhile.
    suppressScrollTracking_ = true;
    session_->GoToPage(index);
}

bool PdfViewer::IsLoaded() const {
    return session_ && session_->GetState() == PdfSession::State::Loaded;
}

bool PdfViewer::IsFailed() const {
    return session_ && session_->GetState() == PdfSession::State::Failed;
}

const PdfError& PdfViewer::LastError() const {
    static const PdfError none;
    return session_ ? session_->LastError() : none;
}

void PdfViewer::SetPageTint(Color tint) {
    tint_ = tint;
    for (auto& page : pages_)
        if (page) page->color = tint;
}

void PdfViewer::GetPageText(int index, std::function<void(const PdfResult<std::string>&)> onText) {
    if (!session_) {
        PdfResult<std::string> none;
        none.error = {PdfErrorCode::BadArgument, "No document is open"};
        onText(none);
        return;
    }
    session_->GetPageText(index, std::move(onText));
}

}  // namespace kavlo
