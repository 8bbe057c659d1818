#pragma once

#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Button;
class Text;

// The full-screen overlay that shows the ad on screen and its close control. It runs the ad
// SDK's clock (Tick once a frame with the frame's unscaled time) and mirrors what the SDK
// reports: `panel` is active exactly while an ad is on screen, `countdownText` counts the whole
// seconds until the ad can be closed, and `closeButton` appears once it can; its click closes
// the ad, which fires the SDK's closed event. Put it on an object that stays active (the
// overlay's canvas), one in the scene. Main thread.
class AdOverlay : public ComponentBase<AdOverlay> {
  public:
    // Scene wiring.
    Ref<SceneObject> panel;
    Ref<Text> kindText;
    Ref<Text> countdownText;
    Ref<Button> closeButton;

    void Awake() override;
    void Update(float deltaTime) override;
    // The frame at which the SDK's clock next changes something (every frame while an ad is on
    // screen).
    double NextUpdateDue() const override;

    // The close control's action: closes the ad when it is closable.
    void Close();
    // Shows the SDK's state now (Update does this every frame).
    void Refresh();

    // "Close in N" with N the whole seconds left, rounded up.
    static std::string CountdownText(double secondsLeft);
};

}  // namespace kavlo
