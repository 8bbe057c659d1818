#pragma once

#include <functional>

#include "app/util/SingeltonBase.h"

namespace kavlo {

struct AdInfo;

// The app's only contact with the ad SDK: starts it with the app's key, keeps one interstitial
// loaded, shows it on request when one is ready, shows a rewarded video on request and tells
// the caller whether one was shown (false at once when none is available, true when the shown
// video is closed), and passes the app's pause and resume on. Without an ad SDK no ad is shown
// and rewarded videos are reported unavailable. Main thread.
class AdsManager : public SingeltonBase<AdsManager> {
  public:
    // Replaces the base creation step: subscribes to the SDK's two closed events. The handlers
    // stay with the SDK; once this component is destroyed they do nothing.
    void Awake() override;
    // First frame: validate the integration, start the SDK with AdsAppKey, request an
    // interstitial.
    void Start() override;
    void OnApplicationPause(bool paused) override;

    void ShowInterstitialAd();
    void ShowVideoAd();
    void ShowRewardedVideo(std::function<void(bool)> callback);

    void InterstitialAdClosedEvent(const AdInfo& ad);
    void RewardedVideoAdClosedEvent(const AdInfo& ad);

  private:
    // The callback of the last ShowRewardedVideo that showed a video; never cleared.
    std::function<void(bool)> caller;
};

}  // namespace kavlo
