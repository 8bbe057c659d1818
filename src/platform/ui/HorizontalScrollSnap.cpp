/*
 * Turns a scroll view into pages that glide to rest. currentPage_ is the page aimed at and offset_
 * is where the content stands now; GoToScreen changes the first, and Update eases the second
 * towards TargetX until snapped_ is set. SetOffset marks the layout, and ArrangePages then writes
 * the offset into the content's position. A drag moves the content directly, so EndDrag reads the
 * position back before choosing a page.
 */
#include "platform/ui/HorizontalScrollSnap.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Toggle.h"

namespace kavlo {

ScrollRect* HorizontalScrollSnap::Scroll() const { return object().GetComponent<ScrollRect>(); }

std::vector<SceneObject*> HorizontalScrollSnap::ChildObjects() const {
    std::vector<SceneObject*> pages;
    auto* scroll = Scroll();
    if (!scroll || !scroll->content) return pages;
    for (auto* child : scroll->content->object().LiveChildren())
        if (child->activeSelf()) pages.push_back(child);
    return pages;
}

int HorizontalScrollSnap::PagesPerView() const {
    auto* scroll = Scroll();
    auto* view = scroll ? scroll->ViewportRect() : nullptr;
    const float width = view ? view->rect().width : 0;
    if (minPageWidth <= 0 || width <= 0) return 1;
    // Fewer pages than would fit share the whole width, with no empty place after the last.
    const int pages = std::max(1, static_cast<int>(ChildObjects().size()));
    // With a viewport 800 wide and minPageWidth 300, 800 / 300 rounds down to 2 pages; a single
    // page would still get all 800.
    return std::clamp(static_cast<int>(std::floor(width / minPageWidth)), 1, pages);
}

float HorizontalScrollSnap::PageWidth() const {
    auto* scroll = Scroll();
    auto* view = scroll ? scroll->ViewportRect() : nullptr;
    return view ? view->rect().width / static_cast<float>(PagesPerView()) : 0;
}

float HorizontalScrollSnap::TargetX() const {
    const int count = static_cast<int>(ChildObjects().size());
    // With 5 pages, 2 per view and 400 wide, last is 3: page 4 rests at 1200, the same place as
    // page 3, while currentPage_ stays 4.
    const int last = std::max(0, count - PagesPerView());
    return static_cast<float>(std::min(currentPage_, last)) * PageWidth();
}

void HorizontalScrollSnap::GoToScreen(int page, bool /*fromPagination*/) {
    const int count = static_cast<int>(ChildObjects().size());
    if (count == 0) return;
    // The remainder of a negative number is negative, so count is added before the second one:
    // page -1 of 5 gives -1, then 4.
    if (wrapAround)
        page = ((page % count) + count) % count;
    else
        page = std::clamp(page, 0, count - 1);
    const bool changed = page != currentPage_;
    currentPage_ = page;
    // Cleared even when the page stays the same, so content dragged a little way glides back.
    snapped_ = false;
    Highlight();
    // Fired last, so handlers already see the new page and its highlight.
    if (changed) onPageChanged.Invoke(page);
}

void HorizontalScrollSnap::EndDrag(float dragDeltaX) {
    const float width = PageWidth();
    if (width <= 0) return;
    auto* scroll = Scroll();
    // The content's x is the negated offset; without this the glide would start from where the
    // view stood before the drag.
    if (scroll && scroll->content) SetOffset(-scroll->content->anchoredPosition.x);
    // Example: on page 1 with width 400, a drag of -80 leaves the offset at 480, which rounds to
    // page 1. As 80 exceeds 60 (15% of 400), the view still moves on to page 2.
    int nearest = static_cast<int>(std::lround(offset_ / width));
    if (std::abs(dragDeltaX) > width * 0.15f && nearest == currentPage_)
        nearest += dragDeltaX < 0 ? 1 : -1;
    GoToScreen(nearest);
}

void HorizontalScrollSnap::OnEnable() {
    const int count = static_cast<int>(ChildObjects().size());
    // Pages may have gone while the view was off. The index is pulled back without firing
    // onPageChanged, and the offset jumps to its target without a glide.
    if (currentPage_ >= count) currentPage_ = std::max(0, count - 1);
    SetOffset(TargetX());
    Highlight();
}

void HorizontalScrollSnap::Update(float deltaTime) {
    if (snapped_) return;
    const float target = TargetX();
    // The exponential makes the approach independent of frame rate: two half steps cover as much
    // as one whole step. At speed 8 and 1/60 s, k is about 0.125.
    const float k = 1 - std::exp(-transitionSpeed * deltaTime);
    float offset = offset_ + (target - offset_) * k;
    // The easing alone would keep closing in without a clear end; within half a point it lands
    // exactly and frames stop being requested.
    if (std::abs(target - offset) < 0.5f) {
        offset = target;
        snapped_ = true;
    }
    SetOffset(offset);
}

void HorizontalScrollSnap::SetOffset(float offset) {
    // An unchanged offset must not mark the layout, or a resting view would cause needless passes.
    if (offset == offset_) return;
    offset_ = offset;
    // The layout places the content at the new offset.
    object().LayoutChanged(LayoutChange::Position);
}

void HorizontalScrollSnap::ArrangePages() {
    auto* scroll = Scroll();
    if (!scroll || !scroll->content) return;
    const float width = PageWidth();
    auto* view = scroll->ViewportRect();
    const float height = view ? view->rect().height : 0;
    RectTransform& content = *scroll->content;
    size_t pages = 0;
    content.object().ForEachLiveChild([&](SceneObject& page) {
        // Inactive pages take no slot, which keeps positions in step with the indices of
        // ChildObjects.
        if (!page.activeSelf()) return;
        if (auto* rt = page.GetComponent<RectTransform>())
            rt->PlaceFromTopLeft(static_cast<float>(pages) * width, 0, width, height);
        ++pages;
    });
    // Anchored at the viewport's top left, so a negative x slides the content left: offset 400
    // puts the page at 400 on the left edge.
    content.anchorMin = Vector2{0, 1};
    content.anchorMax = Vector2{0, 1};
    content.pivot = Vector2{0, 1};
    content.sizeDelta = Vector2{width * static_cast<float>(pages), height};
    content.anchoredPosition = Vector2{-offset_, 0};
}

void HorizontalScrollSnap::Highlight() {
    if (!pagination) return;
    const auto points = pagination->LiveChildren();
    int index = 0;
    for (auto* point : points) {
        if (!point->activeSelf()) continue;
        // The index counts active points alone, matching how pages are counted.
        const bool current = index++ == currentPage_;
        if (auto* toggle = point->GetComponent<Toggle>())
            toggle->SetIsOnWithoutNotify(current);
        else if (auto* image = point->GetComponent<Image>())
            image->color.a = current ? 1.0f : 0.35f;
    }
}

void InfiniteScroll::Init() {
    initialised_ = true;
    if (auto* snap = object().GetComponent<HorizontalScrollSnap>()) snap->wrapAround = true;
}

double HorizontalScrollSnap::NextUpdateDue() const {
    // The current time means an update is due at once.
    return snapped_ ? kNoFrameNeeded : scene().time();
}

}  // namespace kavlo
