/*
 * Connects app requests to the ad SDK's events: Awake subscribes to the closed events before Start
 * initialises the SDK and requests the first interstitial. Closing an interstitial requests the
 * next one, while closing a rewarded video reports true through the callback stored in `caller`.
 */
#include "app/managers/AdsManager.h"

#include "app/util/Const.h"
#include "platform/ads/AdSdk.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/services/Platform.h"

namespace kavlo {

void AdsManager::Awake() {
    AdSdk* ads = services().ads;
    if (!ads) return;
    Ref<AdsManager> self(this);
    // The SDK keeps this handler, so it tests the Ref before each use in case the component is
    // gone.
    ads->AddRewardedVideoClosedHandler([self](const AdInfo& ad) {
        if (self) self->RewardedVideoAdClosedEvent(ad);
    });
    ads->AddInterstitialClosedHandler([self](const AdInfo& ad) {
        if (self) self->InterstitialAdClosedEvent(ad);
    });
}

void AdsManager::Start() {
    AdSdk* ads = services().ads;
    if (!ads) return;
    ads->ValidateIntegration();
    ads->Init(DeploymentSettings::Of(context()).AdsAppKey());
    ads->LoadInterstitial();
}

void AdsManager::OnApplicationPause(bool paused) {
    if (AdSdk* ads = services().ads) ads->OnApplicationPause(paused);
}

void AdsManager::ShowInterstitialAd() {
    AdSdk* ads = services().ads;
    if (ads && ads->IsInterstitialReady()) ads->ShowInterstitial();
}

void AdsManager::ShowVideoAd() { ShowInterstitialAd(); }

void AdsManager::ShowRewardedVideo(std::function<void(bool)> callback) {
    AdSdk* ads = services().ads;
    if (!ads || !ads->IsRewardedVideoAvailable()) {
        // A refused request answers at once and leaves `caller` untouched, so a video already
        // showing still reports to its own callback.
        if (callback) callback(false);
        return;
    }
    // Stored before the show call, so that the closed event finds it however soon it comes.
    caller = std::move(callback);
    ads->ShowRewardedVideo();
}

void AdsManager::InterstitialAdClosedEvent(const AdInfo& /*ad*/) {
    if (AdSdk* ads = services().ads) ads->LoadInterstitial();
}

void AdsManager::RewardedVideoAdClosedEvent(const AdInfo& /*ad*/) {
    if (caller) {
        // A copy: the callback may show the next video and so replace `caller`.
        auto call = caller;
        call(true);
    }
}

}  // namespace kavlo
