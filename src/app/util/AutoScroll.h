#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class HorizontalScrollSnap;

// Turns the pages of a snapping page view on a timer, wrapping from the last page to the first.
class AutoScroll : public ComponentBase<AutoScroll> {
  public:
    Ref<HorizontalScrollSnap> hss;
    float nextPageTime = 3;

    void Start() override;
    void Update(float deltaTime) override;
    // The frame at which the countdown will have run out, then the frame that turns the page.
    double NextUpdateDue() const override;

  private:
    float currentTime = 0;
};

}  // namespace kavlo
