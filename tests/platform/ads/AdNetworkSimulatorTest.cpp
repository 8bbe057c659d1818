/*
 * Drives the simulated ad network through loading, showing and closing by feeding seconds to Tick,
 * so no test waits in real time. The usual order is Init, a load, a Tick past the ready time, a
 * show, a Tick past the closable time, then Close, which calls the closed handlers. Expected times
 * come from the shared settings, and refusals are checked by counting logged errors.
 */
#include <gtest/gtest.h>

#include "platform/ads/AdNetworkSimulator.h"
#include "platform/log/Log.h"
#include "platform/services/Configuration.h"

namespace kavlo {
namespace {

constexpr const char* Key = "85460dcd9";

// The times differ from one another, so a mixed-up setting shifts a result. Fill rates keep their
// defaults, with which the tests expect loads to succeed.
AdSimulatorSettings Settings() {
    AdSimulatorSettings s;
    s.interstitialReadySeconds = 1;
    s.interstitialClosableAfterSeconds = 3;
    s.rewardedVideoReadySeconds = 2;
    s.rewardedVideoClosableAfterSeconds = 5;
    s.rewardedVideoRetrySeconds = 10;
    s.seed = 7;
    return s;
}

struct Closed {
    std::vector<AdInfo> interstitials, rewarded;
    // The handlers capture this object's address, so it must stay in place as long as the sdk may
    // close an ad.
    void Listen(AdSdk& sdk) {
        sdk.AddInterstitialClosedHandler([this](const AdInfo& ad) { interstitials.push_back(ad); });
        sdk.AddRewardedVideoClosedHandler([this](const AdInfo& ad) { rewarded.push_back(ad); });
    }
};

TEST(AdNetworkSimulator, StartsOnlyWithAWellFormedAppKey) {
    // The bad keys are ten digits, eight digits, upper case, a letter past f, nothing, a leading
    // space and a trailing newline. The last two are still nine characters long, so a length check
    // alone would let them through.
    const std::vector<std::pair<std::string, bool>> keys = {
        {Key, true},          {"0123456789", false}, {"01234567", false},  {"ABCDEF012", false},
        {"abcdefg12", false}, {"", false},           {" abcdef01", false}, {"abcdef01\n", false},
    };
    for (const auto& [key, valid] : keys) {
        SCOPED_TRACE(key);
        LogRecorder log;
        AdNetworkSimulator sdk(Settings());
        sdk.Init(key);
        EXPECT_EQ(sdk.started(), valid);
        EXPECT_EQ(log.Count(LogLevel::Error), valid ? 0u : 1u);
        sdk.LoadInterstitial();
        // Five seconds cover both ready times, 1 s and 2 s, so a false answer afterwards comes
        // from the rejected key and not from a load still running.
        sdk.Tick(5);
        EXPECT_EQ(sdk.IsInterstitialReady(), valid);
        EXPECT_EQ(sdk.IsRewardedVideoAvailable(), valid);
    }
}

TEST(AdNetworkSimulator, AnInterstitialLoadsRunsAndClosesOnTheFrameClock) {
    AdNetworkSimulator sdk(Settings());
    Closed closed;
    closed.Listen(sdk);
    sdk.Init(Key);
    sdk.LoadInterstitial();
    // 0.75 + 0.25, and 2.5 + 0.5 further down, are exact in binary, so the limits of 1 s and 3 s
    // are hit without rounding error.
    sdk.Tick(0.75);
    EXPECT_FALSE(sdk.IsInterstitialReady());
    sdk.Tick(0.25);
    EXPECT_TRUE(sdk.IsInterstitialReady()) << "ready after exactly 1 s";

    sdk.ShowInterstitial();
    EXPECT_FALSE(sdk.IsInterstitialReady());
    ASSERT_TRUE(sdk.Showing());
    EXPECT_EQ(sdk.Showing()->kind, AdKind::Interstitial);
    EXPECT_FALSE(sdk.Showing()->closable);
    sdk.Tick(2.5);
    // A refused Close leaves the ad on screen and calls no handler.
    EXPECT_FALSE(sdk.Close()) << "not closable before 3 s";
    EXPECT_TRUE(closed.interstitials.empty());
    sdk.Tick(0.5);
    EXPECT_TRUE(sdk.Showing()->closable);
    EXPECT_EQ(sdk.Showing()->secondsShown, 3);
    EXPECT_TRUE(sdk.Close());
    EXPECT_FALSE(sdk.Showing());
    ASSERT_EQ(closed.interstitials.size(), 1u);
    EXPECT_EQ(closed.interstitials[0].adUnit, "interstitial");
    EXPECT_TRUE(closed.rewarded.empty());
    EXPECT_FALSE(sdk.Close()) << "nothing on screen";
    EXPECT_EQ(closed.interstitials.size(), 1u);
}

TEST(AdNetworkSimulator, AClosedHandlerCanLoadTheNextInterstitial) {
    AdNetworkSimulator sdk(Settings());
    // The handler calls back into the sdk from inside Close, so the new load must survive the rest
    // of that call.
    sdk.AddInterstitialClosedHandler([&](const AdInfo&) { sdk.LoadInterstitial(); });
    sdk.Init(Key);
    sdk.LoadInterstitial();
    sdk.Tick(1);
    sdk.ShowInterstitial();
    sdk.Tick(3);
    ASSERT_TRUE(sdk.Close());
    EXPECT_FALSE(sdk.IsInterstitialReady());
    sdk.Tick(1);
    EXPECT_TRUE(sdk.IsInterstitialReady());
}

TEST(AdNetworkSimulator, RewardedVideosLoadByThemselvesAndAgainAfterEachShowing) {
    AdNetworkSimulator sdk(Settings());
    Closed closed;
    closed.Listen(sdk);
    EXPECT_FALSE(sdk.IsRewardedVideoAvailable());
    sdk.Init(Key);
    // No load is asked for: Init alone starts the first one, which is ready at 1.5 + 0.5 = 2 s.
    sdk.Tick(1.5);
    EXPECT_FALSE(sdk.IsRewardedVideoAvailable());
    sdk.Tick(0.5);
    ASSERT_TRUE(sdk.IsRewardedVideoAvailable());
    sdk.ShowRewardedVideo();
    EXPECT_EQ(sdk.Showing()->kind, AdKind::RewardedVideo);
    sdk.Tick(4);
    EXPECT_FALSE(sdk.Close());
    sdk.Tick(1);
    EXPECT_TRUE(sdk.Close());
    ASSERT_EQ(closed.rewarded.size(), 1u);
    EXPECT_EQ(closed.rewarded[0].adUnit, "rewarded_video");
    // The 5 s on screen did not count towards the next video, which needs its own 2 s after the
    // close.
    EXPECT_FALSE(sdk.IsRewardedVideoAvailable());
    sdk.Tick(2);
    EXPECT_TRUE(sdk.IsRewardedVideoAvailable());
}

TEST(AdNetworkSimulator, NothingReadyOrAnAdOnScreenMeansNoShow) {
    LogRecorder log;
    AdNetworkSimulator sdk(Settings());
    sdk.Init(Key);
    sdk.ShowInterstitial();
    sdk.ShowRewardedVideo();
    EXPECT_FALSE(sdk.Showing());
    EXPECT_EQ(log.Count(LogLevel::Error), 2u);
    sdk.LoadInterstitial();
    // Long enough for both kinds, so the next refusal is due to the video on screen and not to a
    // missing ad.
    sdk.Tick(2);
    sdk.ShowRewardedVideo();
    sdk.ShowInterstitial();
    EXPECT_EQ(sdk.Showing()->kind, AdKind::RewardedVideo);
    EXPECT_TRUE(sdk.IsInterstitialReady()) << "kept for later";
    EXPECT_EQ(log.Count(LogLevel::Error), 3u);
}

TEST(AdNetworkSimulator, APausedAppStopsTheClock) {
    AdNetworkSimulator sdk(Settings());
    sdk.Init(Key);
    sdk.LoadInterstitial();
    sdk.OnApplicationPause(true);
    EXPECT_TRUE(sdk.paused());
    // Far beyond the 1 s load, yet paused ticks add nothing: a full second is still needed after
    // resuming. The same holds below for the 3 s before an ad can be closed.
    sdk.Tick(10);
    EXPECT_FALSE(sdk.IsInterstitialReady());
    sdk.OnApplicationPause(false);
    sdk.Tick(1);
    EXPECT_TRUE(sdk.IsInterstitialReady());
    sdk.ShowInterstitial();
    sdk.OnApplicationPause(true);
    sdk.Tick(10);
    EXPECT_FALSE(sdk.Close());
    sdk.OnApplicationPause(false);
    sdk.Tick(3);
    EXPECT_TRUE(sdk.Close());
}

// Loads `n` interstitials and says which found an ad.
std::vector<bool> Fills(AdSimulatorSettings settings, int n) {
    LogRecorder quiet;
    AdNetworkSimulator sdk(settings);
    sdk.Init(Key);
    std::vector<bool> fills;
    for (int i = 0; i < n; ++i) {
        sdk.LoadInterstitial();
        // Exactly the ready time, so each round settles one load, filled or not.
        sdk.Tick(1);
        fills.push_back(sdk.IsInterstitialReady());
        // A filled ad is used up before the next round, or it would still be ready then and be
        // counted twice.
        if (sdk.IsInterstitialReady()) {
            sdk.ShowInterstitial();
            sdk.Tick(3);
            sdk.Close();
        }
    }
    return fills;
}

TEST(AdNetworkSimulator, FillRatesAreHonouredAndASeedRepeatsTheRun) {
    for (double rate : {0.0, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE(rate);
        auto settings = Settings();
        settings.interstitialFillRate = rate;
        const auto fills = Fills(settings, 400);
        const double share = std::count(fills.begin(), fills.end(), true) / 400.0;
        // Over 400 loads the tolerance is 32 ads: a rate of 0.25 may give 68 to 132. Another seed
        // or a smaller count could need a wider one.
        EXPECT_NEAR(share, rate, 0.08);
        EXPECT_EQ(Fills(settings, 400), fills) << "same seed, same run";
        // At rates 0 and 1 every seed should give the same list, so only a middle rate can show
        // that the seed matters.
        if (rate == 0.5) {
            settings.seed = 8;
            EXPECT_NE(Fills(settings, 400), fills);
        }
    }
}

TEST(AdNetworkSimulator, ARewardedLoadWithoutFillIsRetriedAfterTheRetryTime) {
    auto settings = Settings();
    settings.rewardedVideoFillRate = 0;
    AdNetworkSimulator sdk(settings);
    LogRecorder log;
    sdk.Init(Key);
    sdk.Tick(2);
    EXPECT_FALSE(sdk.IsRewardedVideoAvailable());
    EXPECT_TRUE(log.Contains("no rewarded_video to show"));
    log.Clear();
    // The first load failed at 2 s, so the retry is due at 12 s; this stops at 11.5 s. The log was
    // cleared so that only a second failure, at 14 s, can match.
    sdk.Tick(9.5);
    EXPECT_FALSE(log.Contains("no fill"));
    sdk.Tick(2.5);  // 10 s of waiting, then a 2 s load
    EXPECT_TRUE(log.Contains("no fill")) << "tried again";
}

TEST(AdSimulatorSettings, OutOfRangeValuesAreBroughtInWithAnErrorLine) {
    LogRecorder log;
    auto settings = AdSimulatorSettings::FromConfiguration(Configuration::FromText(
        R"({"ads":{"interstitialReadySeconds":0.5,"interstitialFillRate":1.5,
                   "rewardedVideoFillRate":-1,"rewardedVideoClosableAfterSeconds":15,
                   "interstitialClosableAfterSeconds":-2,"seed":42}})"));
    EXPECT_EQ(settings.interstitialReadySeconds, 0.5);
    EXPECT_EQ(settings.interstitialFillRate, 1);
    EXPECT_EQ(settings.rewardedVideoFillRate, 0);
    EXPECT_EQ(settings.rewardedVideoClosableAfterSeconds, 15);
    EXPECT_EQ(settings.interstitialClosableAfterSeconds, 0);
    EXPECT_EQ(settings.seed, 42u);
    // One line for each corrected value: 1.5 to 1, -1 to 0 and -2 to 0. The 0.5, 15 and 42 pass
    // unchanged.
    EXPECT_EQ(log.Count(LogLevel::Error), 3u);
    EXPECT_FALSE(AdSimulatorSettings::FromConfiguration(Configuration()).seed);
}

}  // namespace
}  // namespace kavlo
