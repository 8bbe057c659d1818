#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kavlo {

enum class AdKind { Interstitial, RewardedVideo };

// The ad information record passed with the closed events.
struct AdInfo {
    std::string adNetwork;
    std::string adUnit;      // "interstitial" or "rewarded_video"
    std::string instanceId;  // which showing this was, "1", "2", ... for the run
};

// The ad on screen now, for the full-screen overlay that draws it.
struct ShowingAd {
    AdKind kind = AdKind::Interstitial;
    double secondsShown = 0;
    double secondsUntilClosable = 0;  // 0 once closable (the overlay's countdown)
    bool closable = false;            // the overlay's close control works
};

// The ad SDK as the app calls it. Everything runs on the main thread, the closed events
// included. Time is the frame clock's: the frame loop passes each frame's time to Tick, so ads
// load and run while the app is running and not paused.
//
// Showing an ad puts it on screen (Showing()) until the overlay's close control calls Close()
// once the ad is closable; Close then fires the kind's closed event. An ad cannot be shown
// while another one is on screen.
class AdSdk {
  public:
    using AdClosedHandler = std::function<void(const AdInfo&)>;

    virtual ~AdSdk() = default;

    // Logs whether the integration is complete (the settings the SDK runs with).
    virtual void ValidateIntegration() = 0;
    // Starts the SDK with the app's key: 9 lowercase hexadecimal characters. Any other key is
    // logged as an error and the SDK stays unstarted (no ad loads). Later starts are ignored.
    virtual void Init(const std::string& appKey) = 0;

    // Starts loading an interstitial unless one is loading or ready. Unstarted: an error line.
    virtual void LoadInterstitial() = 0;
    virtual bool IsInterstitialReady() const = 0;
    // Shows the ready interstitial; with none ready, or an ad on screen, an error line and
    // nothing else.
    virtual void ShowInterstitial() = 0;

    // Rewarded videos load by themselves once the SDK is started (again after each showing,
    // and again after a while when none was available); this asks for one now.
    virtual void LoadRewardedVideo() = 0;
    virtual bool IsRewardedVideoAvailable() const = 0;
    // Shows the available rewarded video; with none, or an ad on screen, an error line.
    virtual void ShowRewardedVideo() = 0;

    // Handlers stay for the life of the SDK; each is called once per closed ad of its kind,
    // after the ad has left the screen (a handler may load or show the next one).
    virtual void AddInterstitialClosedHandler(AdClosedHandler handler) = 0;
    virtual void AddRewardedVideoClosedHandler(AdClosedHandler handler) = 0;

    // The app was paused (true) or resumed (false): a paused SDK's clock stands still.
    virtual void OnApplicationPause(bool paused) = 0;

    // The frame loop, once a frame, with that frame's time in seconds.
    virtual void Tick(double seconds) = 0;
    // Seconds of Tick until what the SDK reports next changes (an ad loaded, a retry started):
    // 0 while an ad is on screen (its countdown runs every frame), infinity when nothing waits
    // for time, so a frame loop with nothing else to do may sleep that long.
    virtual double SecondsUntilChange() const = 0;
    // The ad on screen, if any.
    virtual std::optional<ShowingAd> Showing() const = 0;
    // The overlay's close control: closes the ad on screen when it is closable and fires its
    // closed event. False (nothing happens) when no ad is on screen or it is not closable yet.
    virtual bool Close() = 0;
};

}  // namespace kavlo
