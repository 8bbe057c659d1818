#pragma once

#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Event.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class SceneObject;
class ScrollRect;

// A horizontal page view on the scroll view of the same object: the content's active children
// are pages, each as wide as the viewport (or, with minPageWidth, as many side by side as fit at
// least that wide, sharing the viewport's width; fewer pages share it all), and the view rests on
// one page at a time (the last view shows the last pages, with no empty place after them). While it
// is switched on it places the pages itself. `pagination` holds one point per page; the point of
// the current page is highlighted (a Toggle on it is switched on, else its Image is made opaque).
class HorizontalScrollSnap final : public ComponentBase<HorizontalScrollSnap> {
  public:
    Ref<SceneObject> pagination;
    float transitionSpeed = 8;  // approach rate of the page change, per second
    // 0: one page per view; else the narrowest a page gets when several share the view.
    float minPageWidth = 0;
    // Past the last page comes the first (set by an infinite-scroll component).
    bool wrapAround = false;
    Event<int> onPageChanged;

    int CurrentPage() const { return currentPage_; }
    // The page objects, in order.
    std::vector<SceneObject*> ChildObjects() const;
    // Goes to page `page` (kept in range, or wrapped when wrapAround). `fromPagination` says the
    // request comes from the pagination controls.
    void GoToScreen(int page, bool fromPagination = false);
    void NextScreen() { GoToScreen(currentPage_ + 1); }
    void PreviousScreen() { GoToScreen(currentPage_ - 1); }

    // Called when a drag of the content ends: rests on the nearest page, or the next/previous
    // one when the drag went far enough that way.
    void EndDrag(float dragDeltaX);

    void OnEnable() override;
    void Update(float deltaTime) override;
    // Every frame while the view moves towards its page; none once it rests there.
    double NextUpdateDue() const override;
    // Places the pages and the content (the layout pass calls it while the view is on).
    void ArrangePages();
    float PageWidth() const;
    // How many pages the view shows side by side.
    int PagesPerView() const;
    uint32_t LayoutTraits() const override { return kLayoutRead | kKeepsContent; }

  private:
    void Highlight();
    void SetOffset(float offset);
    ScrollRect* Scroll() const;
    float TargetX() const;

    int currentPage_ = 0;
    float offset_ = 0;  // current content offset in points (0 = first page)
    bool snapped_ = true;
};

// Turns the page view on the same object into an endless one once initialised.
class InfiniteScroll : public ComponentBase<InfiniteScroll> {
  public:
    void Init();
    bool initialised() const { return initialised_; }

  private:
    bool initialised_ = false;
};

}  // namespace kavlo
