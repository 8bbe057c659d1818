#include "app/ui/AdOverlay.h"

#include <algorithm>
#include <cmath>

#include "app/ui/KeyboardNavigator.h"
#include "platform/ads/AdSdk.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/Platform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace kavlo {

void AdOverlay::Awake() { Refresh(); }

void AdOverlay::Update(float /*deltaTime*/) {
    // Ads run on real time, whatever the scene's time scale.
    if (AdSdk* ads = services().ads) ads->Tick(scene().unscaledDeltaTime());
    Refresh();
    // Escape is the ad's while it is on screen, and closes it only once it may be closed.
    if (panel && KeyboardNavigator::Take(*panel, Key::Escape)) Close();
}

double AdOverlay::NextUpdateDue() const {
    AdSdk* ads = services().ads;
    const double left = ads ? ads->SecondsUntilChange() : kNoFrameNeeded;
    if (left == kNoFrameNeeded) return kNoFrameNeeded;
    // The SDK's seconds are unscaled; at a time scale of 0 the scene's clock stands still.
    const double scale = scene().timeScale();
    return left > 0 && scale > 0 ? scene().time() + left * scale : scene().time();
}

void AdOverlay::Close() {
    if (AdSdk* ads = services().ads) ads->Close();
    Refresh();
}

std::string AdOverlay::CountdownText(double secondsLeft) {
    const auto whole = static_cast<long long>(std::ceil(std::max(0.0, secondsLeft)));
    return "Close in " + std::to_string(whole);
}

void AdOverlay::Refresh() {
    AdSdk* ads = services().ads;
    const std::optional<ShowingAd> showing = ads ? ads->Showing() : std::nullopt;
    if (panel && panel->activeSelf() != showing.has_value()) panel->SetActive(showing.has_value());
    if (!showing) return;
    if (kindText)
        kindText->text =
            showing->kind == AdKind::RewardedVideo ? "Rewarded video" : "Advertisement";
    if (countdownText) {
        countdownText->object().SetActive(!showing->closable);
        countdownText->text = CountdownText(showing->secondsUntilClosable);
    }
    if (closeButton) closeButton->object().SetActive(showing->closable);
}

}  // namespace kavlo
