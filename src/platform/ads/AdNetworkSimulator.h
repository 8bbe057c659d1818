#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "platform/ads/AdSdk.h"
#include "platform/ads/AdSimulatorSettings.h"

namespace kavlo {

// The ad SDK realised as a local ad network: loads take the configured time on the frame
// clock and find an ad with the configured fill rate (decided when the load ends, from a
// generator seeded by settings.seed, so a seeded run is the same every time); a shown ad is on
// screen until it has run its closable-after time and the overlay closes it.
class AdNetworkSimulator : public AdSdk {
  public:
    explicit AdNetworkSimulator(AdSimulatorSettings settings);

    void ValidateIntegration() override;
    void Init(const std::string& appKey) override;
    void LoadInterstitial() override;
    bool IsInterstitialReady() const override;
    void ShowInterstitial() override;
    void LoadRewardedVideo() override;
    bool IsRewardedVideoAvailable() const override;
    void ShowRewardedVideo() override;
    void AddInterstitialClosedHandler(AdClosedHandler handler) override;
    void AddRewardedVideoClosedHandler(AdClosedHandler handler) override;
    void OnApplicationPause(bool paused) override;
    void Tick(double seconds) override;
    double SecondsUntilChange() const override;
    std::optional<ShowingAd> Showing() const override;
    bool Close() override;

    // The key form the SDK accepts: 9 lowercase hexadecimal characters.
    static bool IsValidAppKey(const std::string& appKey);

    bool started() const { return started_; }
    bool paused() const { return paused_; }
    const AdSimulatorSettings& settings() const { return settings_; }

  private:
    enum class Stage { Empty, Loading, Ready, Waiting };  // Waiting: to retry a rewarded load
    struct Slot {
        Stage stage = Stage::Empty;
        double secondsLeft = 0;
    };
    struct OnScreen {
        AdKind kind;
        double secondsShown = 0;
    };

    void Advance(Slot& slot, double seconds, AdKind kind);
    bool Fills(double rate);
    bool CanShow(const char* what) const;
    double ClosableAfter(AdKind kind) const;

    const AdSimulatorSettings settings_;
    std::mt19937_64 random_;
    bool started_ = false;
    bool paused_ = false;
    Slot interstitial_;
    Slot rewarded_;
    std::optional<OnScreen> onScreen_;
    uint64_t showings_ = 0;
    std::vector<AdClosedHandler> interstitialClosed_;
    std::vector<AdClosedHandler> rewardedClosed_;
};

}  // namespace kavlo
