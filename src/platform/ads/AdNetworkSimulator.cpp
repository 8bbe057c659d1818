/*
 * Simulates an ad network with one slot for each kind of ad and at most one ad on screen. A load
 * puts a slot into Loading; Tick counts it down through Advance, and a draw from the random
 * generator decides whether it ends Ready. Showing empties the slot and fills onScreen_, and Close
 * clears that and calls the handlers. Rewarded videos reload themselves, while interstitials wait
 * for a call. Init must succeed before any load is accepted.
 */
#include "platform/ads/AdNetworkSimulator.h"

#include <algorithm>
#include <limits>

#include "platform/log/Log.h"

namespace kavlo {
namespace {

constexpr const char* Network = "kavlo-simulator";

const char* UnitName(AdKind kind) {
    return kind == AdKind::Interstitial ? "interstitial" : "rewarded_video";
}

uint64_t SeedFrom(const AdSimulatorSettings& settings) {
    // Tests whether a seed is present, not its value, so a configured 0 is used as a seed as well.
    if (settings.seed) return *settings.seed;
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
}

}  // namespace

// The generator is seeded from the member, as the parameter has been moved from by then. This
// relies on settings_ being declared before random_ in the class.
AdNetworkSimulator::AdNetworkSimulator(AdSimulatorSettings settings)
    : settings_(std::move(settings)), random_(SeedFrom(settings_)) {}

bool AdNetworkSimulator::IsValidAppKey(const std::string& appKey) {
    return appKey.size() == 9 && std::all_of(appKey.begin(), appKey.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void AdNetworkSimulator::ValidateIntegration() {
    Log::Info(
        "Ad network simulator: integration complete; interstitials ready after {0} s with fill "
        "rate {1}, closable after {2} s; rewarded videos ready after {3} s with fill rate {4}, "
        "closable after {5} s",
        settings_.interstitialReadySeconds, settings_.interstitialFillRate,
        settings_.interstitialClosableAfterSeconds, settings_.rewardedVideoReadySeconds,
        settings_.rewardedVideoFillRate, settings_.rewardedVideoClosableAfterSeconds);
}

void AdNetworkSimulator::Init(const std::string& appKey) {
    if (started_) {
        Log::Info("The ad SDK is already started; the second start is ignored");
        return;
    }
    if (!IsValidAppKey(appKey)) {
        Log::Error(
            "The ad SDK cannot start: the app key must be 9 lowercase hexadecimal "
            "characters");
        return;
    }
    // Must be set before the load below, which refuses to run while unstarted. A rejected key
    // leaves it false, so a later Init with a valid key still works.
    started_ = true;
    LoadRewardedVideo();
}

bool AdNetworkSimulator::Fills(double rate) {
    // The top 53 bits as a uniform number in [0, 1): the same on every platform.
    const double draw = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    // The draw is below 1, so a rate of 1 always fills and a rate of 0 never does. Each call uses
    // up one number, so an added or dropped call shifts all later results of a seeded run.
    return draw < rate;
}

void AdNetworkSimulator::LoadInterstitial() {
    if (!started_) {
        Log::Error("The ad SDK is not started: no interstitial is loaded");
        return;
    }
    if (interstitial_.stage != Stage::Empty) return;
    interstitial_ = {Stage::Loading, settings_.interstitialReadySeconds};
    // Advancing by 0 lets a ready time of 0 finish within this call, without waiting for a Tick.
    Advance(interstitial_, 0, AdKind::Interstitial);
}

bool AdNetworkSimulator::IsInterstitialReady() const { return interstitial_.stage == Stage::Ready; }

void AdNetworkSimulator::LoadRewardedVideo() {
    if (!started_) {
        Log::Error("The ad SDK is not started: no rewarded video is loaded");
        return;
    }
    // Waiting is let through on purpose: an explicit request cuts the retry delay short and starts
    // loading at once.
    if (rewarded_.stage == Stage::Loading || rewarded_.stage == Stage::Ready) return;
    rewarded_ = {Stage::Loading, settings_.rewardedVideoReadySeconds};
    Advance(rewarded_, 0, AdKind::RewardedVideo);
}

bool AdNetworkSimulator::IsRewardedVideoAvailable() const {
    return rewarded_.stage == Stage::Ready;
}

bool AdNetworkSimulator::CanShow(const char* what) const {
    if (onScreen_) {
        Log::Error("Cannot show the {0}: another ad is on screen", what);
        return false;
    }
    return true;
}

void AdNetworkSimulator::ShowInterstitial() {
    if (!CanShow("interstitial")) return;
    if (interstitial_.stage != Stage::Ready) {
        Log::Error("Cannot show the interstitial: none is ready");
        return;
    }
    // The slot is freed as the ad goes on screen, so the next interstitial can load while this one
    // is showing.
    interstitial_ = {};
    onScreen_ = OnScreen{AdKind::Interstitial};
    ++showings_;
}

void AdNetworkSimulator::ShowRewardedVideo() {
    if (!CanShow("rewarded video")) return;
    if (rewarded_.stage != Stage::Ready) {
        Log::Error("Cannot show the rewarded video: none is available");
        return;
    }
    rewarded_ = {};
    onScreen_ = OnScreen{AdKind::RewardedVideo};
    ++showings_;
}

void AdNetworkSimulator::AddInterstitialClosedHandler(AdClosedHandler handler) {
    interstitialClosed_.push_back(std::move(handler));
}

void AdNetworkSimulator::AddRewardedVideoClosedHandler(AdClosedHandler handler) {
    rewardedClosed_.push_back(std::move(handler));
}

void AdNetworkSimulator::OnApplicationPause(bool paused) { paused_ = paused; }

// Moves one slot forward and makes at most one fill draw per call. A Waiting slot with 2 s left
// and a step of 5 s has 3 s over; with a ready time of 4 s, the new load then has 1 s left. Time
// left over when a load ends is not carried on: an unfilled rewarded slot waits its full retry
// time.
void AdNetworkSimulator::Advance(Slot& slot, double seconds, AdKind kind) {
    if (slot.stage != Stage::Loading && slot.stage != Stage::Waiting) return;
    slot.secondsLeft -= seconds;
    if (slot.secondsLeft > 0) return;
    if (slot.stage == Stage::Waiting) {
        // The retry starts with the time left over from this step.
        const double over = -slot.secondsLeft;
        slot = {Stage::Loading, settings_.rewardedVideoReadySeconds};
        return Advance(slot, over, kind);
    }
    const bool interstitial = kind == AdKind::Interstitial;
    if (Fills(interstitial ? settings_.interstitialFillRate : settings_.rewardedVideoFillRate)) {
        slot = {Stage::Ready, 0};
        return;
    }
    Log::Info("The ad network has no {0} to show (no fill)", UnitName(kind));
    // An unfilled interstitial goes back to Empty, so Waiting occurs for rewarded videos alone,
    // and the retry above can use their ready time without checking the kind.
    slot = interstitial ? Slot{} : Slot{Stage::Waiting, settings_.rewardedVideoRetrySeconds};
}

void AdNetworkSimulator::Tick(double seconds) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // steps.
    if (paused_ || !started_ || !(seconds > 0)) return;
    // Both slots draw from one generator, so this order is part of what makes a seeded run
    // repeatable.
    Advance(interstitial_, seconds, AdKind::Interstitial);
    Advance(rewarded_, seconds, AdKind::RewardedVideo);
    if (onScreen_) onScreen_->secondsShown += seconds;
}

double AdNetworkSimulator::SecondsUntilChange() const {
    if (paused_ || !started_) return std::numeric_limits<double>::infinity();
    if (onScreen_) return 0;
    double left = std::numeric_limits<double>::infinity();
    // Empty and Ready slots do not change with time and are passed over; with no other slot the
    // result stays infinite.
    for (const Slot* slot : {&interstitial_, &rewarded_})
        if (slot->stage == Stage::Loading || slot->stage == Stage::Waiting)
            left = std::min(left, std::max(0.0, slot->secondsLeft));
    return left;
}

double AdNetworkSimulator::ClosableAfter(AdKind kind) const {
    return kind == AdKind::Interstitial ? settings_.interstitialClosableAfterSeconds
                                        : settings_.rewardedVideoClosableAfterSeconds;
}

std::optional<ShowingAd> AdNetworkSimulator::Showing() const {
    if (!onScreen_) return std::nullopt;
    const double closableAfter = ClosableAfter(onScreen_->kind);
    // With a closable time of 5 s, an ad shown for 3.5 s reports 1.5 s left and not closable; at 6
    // s it reports 0 and closable.
    return ShowingAd{onScreen_->kind, onScreen_->secondsShown,
                     std::max(0.0, closableAfter - onScreen_->secondsShown),
                     onScreen_->secondsShown >= closableAfter};
}

bool AdNetworkSimulator::Close() {
    const auto showing = Showing();
    if (!showing || !showing->closable) return false;
    // Cleared before the handlers run, so that one of them can show the next ad. The kind is still
    // at hand in showing, which is a copy.
    onScreen_.reset();
    // Built before the handlers are called, because one that shows another ad raises showings_ and
    // the number would no longer be this ad's.
    const AdInfo info{Network, UnitName(showing->kind), std::to_string(showings_)};
    // Requested ahead of the handlers, so with a ready time of 0 and a fill they already find the
    // next video available.
    if (showing->kind == AdKind::RewardedVideo) LoadRewardedVideo();
    // Copies: a handler may add handlers.
    const auto handlers =
        showing->kind == AdKind::Interstitial ? interstitialClosed_ : rewardedClosed_;
    for (const auto& handler : handlers) handler(info);
    return true;
}

}  // namespace kavlo
