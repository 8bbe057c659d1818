/*
 * Runs AdsManager against a simulated ad network and checks what reaches the overlay, the SDK and
 * the callers' callbacks. The first frame starts the SDK and requests an interstitial, the
 * simulator makes ads ready after a set time, and a shown ad covers the screens until its close
 * control is tapped. Closing an interstitial requests the next one, and closing a rewarded video
 * answers the caller. Time passes only as the driver runs frames, so each test advances past the
 * ready or closable time before it checks.
 */
#include <gtest/gtest.h>

#include "app/managers/AdsManager.h"
#include "app/scene/AdOverlayBuilder.h"
#include "app/ui/AdOverlay.h"
#include "platform/ads/AdNetworkSimulator.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "support/AppPlatform.h"

namespace kavlo {
namespace {

using test::AppPlatform;

// Both kinds of ad are ready after 1 second, hence the waits of 1.1 and 1.5 seconds in the tests.
// They can be closed after different times, 3 and 5 seconds, so the countdown also tells which one
// is showing. The fixed seed keeps runs repeatable.
AdSimulatorSettings Settings() {
    AdSimulatorSettings s;
    s.interstitialReadySeconds = 1;
    s.interstitialClosableAfterSeconds = 3;
    s.rewardedVideoReadySeconds = 1;
    s.rewardedVideoClosableAfterSeconds = 5;
    s.seed = 11;
    return s;
}

// The ad SDK (the local ad network), AdsManager on its own object, the ad overlay, and a screen
// below it with a button, in a loaded scene driven at 60 frames a second.
struct AdsScene {
    // Declared before the SDK and the pointer, so it is destroyed after them; the pointer refers
    // to its scene until then.
    AppPlatform p;
    std::unique_ptr<AdNetworkSimulator> sdk;
    // Points into the scene, as overlay does; neither is owned here.
    AdsManager* ads = nullptr;
    AdOverlay* overlay = nullptr;
    int screenClicks = 0;
    std::unique_ptr<PointerInput> pointer;

    // The SDK is registered before the scene loads, so it is in place when the first frame starts
    // it. No frame runs here, which leaves a test free to change the configuration first. The
    // button's listener captures this, so an AdsScene must stay where it was made.
    explicit AdsScene(AdSimulatorSettings settings = Settings()) {
        sdk = std::make_unique<AdNetworkSimulator>(settings);
        p.services.ads = sdk.get();
        Scene& scene = *p.scene;
        SceneObject& screen = ui::CreateCanvas(scene, "Canvas", 0);
        auto& button = ui::CreateStretched(scene, "ScreenButton", &screen);
        button.AddComponent<Image>();
        button.AddComponent<Button>().onClick.AddListener([this] { ++screenClicks; });
        ads = &scene.CreateObject("AdsManager").AddComponent<AdsManager>();
        overlay = &BuildAdOverlay(scene);
        scene.Load();
        pointer = std::make_unique<PointerInput>(scene);
    }
    // The services hold a plain pointer to the SDK. It is cleared here because the SDK is
    // destroyed before the platform that holds the services.
    ~AdsScene() { p.services.ads = nullptr; }

    void Seconds(float seconds) { p.driver->Advance(seconds); }
    SceneObject& Find(const std::string& name) { return *p.scene->Find(name); }
    bool PanelShown() const { return overlay->panel->activeInHierarchy(); }
    bool CloseShown() const { return overlay->closeButton->object().activeInHierarchy(); }
    // A tap on the close control, as the reader makes it.
    bool TapClose() {
        // Clicks at a position instead of calling the button's listener, so the tap goes through
        // the same hit test as a reader's and fails if something covers the control.
        Vector2 at = ui::CenterOf(overlay->closeButton->object());
        return pointer->Click(at);
    }
    // Taps the close control as soon as it appears.
    void WaitAndClose() {
        // At most 60 x 30 frames, 30 seconds, well over the longest closable time of 5. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        for (int frame = 0; frame < 60 * 30 && !CloseShown(); ++frame) p.driver->Frame();
        ASSERT_TRUE(CloseShown());
        ASSERT_TRUE(TapClose());
    }
};

TEST(AdsManager, TheFirstFrameStartsTheSdkAndRequestsAnInterstitial) {
    LogRecorder log;
    AdsScene s;
    EXPECT_FALSE(s.sdk->started()) << "not before the first frame";
    s.p.driver->Frame();
    EXPECT_TRUE(s.sdk->started());
    EXPECT_TRUE(log.Contains("integration complete"));
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    // Just over the 1 second an interstitial takes to become ready, counted from the request made
    // in the first frame.
    s.Seconds(1.1f);
    EXPECT_TRUE(s.sdk->IsInterstitialReady());
}

// The key has the right length, nine characters, but its letters are upper case, so the form is
// refused on that alone.
TEST(AdsManager, AnAppKeyOfTheWrongFormIsLoggedAndNoAdLoads) {
    LogRecorder log;
    AdsScene s;
    s.p.config.SetString("deployment.adsAppKey", "A3F91C07E");
    // The settings are built again from the changed configuration before the first frame, because
    // that frame is where the SDK would be started.
    s.p.settings = DeploymentSettings::FromConfiguration(s.p.config);
    s.p.driver->Frame();
    s.Seconds(2);
    EXPECT_FALSE(s.sdk->started());
    EXPECT_FALSE(s.sdk->IsInterstitialReady());
    EXPECT_TRUE(log.Contains("9 lowercase hexadecimal characters"));
    // Starts as true so that false can only come from the callback, which must have run before
    // ShowRewardedVideo returned.
    bool shown = true;
    s.ads->ShowRewardedVideo([&](bool v) { shown = v; });
    EXPECT_FALSE(shown);
}

// Follows one interstitial from ready to closed and on to the next.
TEST(AdsManager, AnInterstitialShowsOverTheScreensClosesFromItsControlAndTheNextIsRequested) {
    AdsScene s;
    s.Seconds(1.1f);
    ASSERT_TRUE(s.sdk->IsInterstitialReady());
    EXPECT_FALSE(s.PanelShown());
    s.ads->ShowInterstitialAd();
    s.p.driver->Frame();
    ASSERT_TRUE(s.PanelShown());
    EXPECT_EQ(s.overlay->kindText->text, "Advertisement");
    EXPECT_EQ(s.overlay->countdownText->text, "Close in 3");
    EXPECT_FALSE(s.CloseShown());
    // The overlay takes every tap: the screen below hears none, and there is nothing to close.
    EXPECT_FALSE(s.pointer->Click(ui::CenterOf(s.Find("Canvas"))));
    EXPECT_EQ(s.screenClicks, 0);
    // About 1.5 of the 3 seconds remain, and the countdown rounds up, so it reads 2.
    s.Seconds(1.5f);
    EXPECT_EQ(s.overlay->countdownText->text, "Close in 2");
    s.WaitAndClose();
    s.p.driver->Frame();
    EXPECT_FALSE(s.PanelShown());
    EXPECT_FALSE(s.sdk->Showing());
    // The ad shown has been used up; the next one needs its own second to load.
    EXPECT_FALSE(s.sdk->IsInterstitialReady());
    s.Seconds(1.1f);
    EXPECT_TRUE(s.sdk->IsInterstitialReady()) << "requested again when the last one closed";
    EXPECT_TRUE(s.pointer->Click(ui::CenterOf(s.Find("Canvas"))));
    EXPECT_EQ(s.screenClicks, 1) << "the screens take taps again";

    s.ads->ShowVideoAd();
    s.p.driver->Frame();
    EXPECT_TRUE(s.PanelShown()) << "ShowVideoAd shows the interstitial";
}

TEST(AdsManager, WithNothingReadyShowingAnInterstitialDoesNothingAndRequestsNothing) {
    AdSimulatorSettings settings = Settings();
    // A fill rate of 0 makes each request come back without an ad.
    settings.interstitialFillRate = 0;
    AdsScene s(settings);
    s.Seconds(1.5f);  // the first request finds no ad
    // Created after the first request has failed, so that failure is not in it. Five seconds are
    // then enough for a new load, which takes 1, to leave its message.
    LogRecorder log;
    s.ads->ShowInterstitialAd();
    s.Seconds(5);
    EXPECT_FALSE(s.sdk->Showing());
    EXPECT_FALSE(s.PanelShown());
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    EXPECT_FALSE(log.Contains("no interstitial to show")) << "no new request, so no new load";
}

TEST(AdsManager, RewardedVideos) {
    {
        SCOPED_TRACE("none available: false before the call returns, nothing shown");
        AdSimulatorSettings settings = Settings();
        settings.rewardedVideoFillRate = 0;
        AdsScene s(settings);
        s.Seconds(1.5f);
        // A list records how often the callback ran as well as its value, so a second call would
        // fail the comparison.
        std::vector<bool> calls;
        s.ads->ShowRewardedVideo([&](bool v) { calls.push_back(v); });
        EXPECT_EQ(calls, std::vector<bool>{false});
        s.p.driver->Frame();
        EXPECT_FALSE(s.PanelShown());
    }
    {
        SCOPED_TRACE("shown and closed as soon as it can be (before its end): true");
        AdsScene s;
        s.Seconds(1.5f);
        std::vector<bool> first, second;
        s.ads->ShowRewardedVideo([&](bool v) { first.push_back(v); });
        EXPECT_TRUE(first.empty()) << "nothing until the video is closed";
        s.p.driver->Frame();
        ASSERT_TRUE(s.PanelShown());
        EXPECT_EQ(s.overlay->kindText->text, "Rewarded video");
        EXPECT_EQ(s.overlay->countdownText->text, "Close in 5");
        s.WaitAndClose();
        // No frame runs between the tap and this check: the callback is called within the tap that
        // closes the video.
        EXPECT_EQ(first, std::vector<bool>{true});

        // A second video with a new callback: its close calls only the new one.
        s.Seconds(1.5f);
        ASSERT_TRUE(s.sdk->IsRewardedVideoAvailable());
        s.ads->ShowRewardedVideo([&](bool v) { second.push_back(v); });
        s.WaitAndClose();
        // The first list still has one entry, so the earlier callback was dropped after its own
        // video.
        EXPECT_EQ(first, std::vector<bool>{true});
        EXPECT_EQ(second, std::vector<bool>{true});
    }
}

TEST(AdsManager, PauseAndResumeReachTheSdk) {
    AdsScene s;
    // The SDK has to be started, with its first request made, before a pause can hold anything
    // back.
    s.p.driver->Frame();
    s.p.scene->SetPaused(true);
    EXPECT_TRUE(s.sdk->paused());
    s.Seconds(2);
    EXPECT_FALSE(s.sdk->IsInterstitialReady()) << "the SDK's clock stands still while paused";
    s.p.scene->SetPaused(false);
    EXPECT_FALSE(s.sdk->paused());
    s.Seconds(1.1f);
    EXPECT_TRUE(s.sdk->IsInterstitialReady());
}

// Rounding up keeps "Close in 1" until the time has run out: 0.2 gives 1 and 4.01 gives 5. Time
// past the end is held at 0, so -1 never shows a negative number.
TEST(AdOverlay, TheCountdownRoundsUpToWholeSeconds) {
    const std::vector<std::pair<double, std::string>> cases = {
        {5, "Close in 5"},   {4.01, "Close in 5"}, {4, "Close in 4"},
        {0.2, "Close in 1"}, {0, "Close in 0"},    {-1, "Close in 0"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(AdOverlay::CountdownText(seconds), text);
}

}  // namespace
}  // namespace kavlo
