#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Event.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class RectTransform;

// Fires onInsideAction when its rectangle comes to overlap another one (by default the scene
// object named "View") and onOutiseAction when the overlap ends, testing every delayTime seconds.
// Without an area to test against it fires nothing. Outside, and far enough from a scroll view
// above it to be beyond that view's margin, it sleeps (neither updates nor tests) until that
// scroll view brings it near its view again.
class InsideRectEvent : public ComponentBase<InsideRectEvent> {
  public:
    Event<> onInsideAction;
    Event<> onOutiseAction;
    bool isInside = false;
    float delayTime = 0.5f;

    // Scene wiring (the scene editor's fields).
    Ref<RectTransform> overlaping;
    Ref<RectTransform> overlaped;

    void Start() override;
    void Update(float deltaTime) override;
    // The frame whose test could fire an event: once `time` has reached `delayTime`, and only
    // while a test of the rectangles as they are now would find the overlap changed (nothing
    // moves while no frame runs, and a frame that moves them asks again).
    double NextUpdateDue() const override;

  private:
    void SleepWhileFarFromView();
    float time = 0;
};

}  // namespace kavlo
