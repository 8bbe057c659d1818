/*
 * Runs AppManager in scenes loaded on a simulated platform and checks its settings flags, web
 * link, rating prompt, store page, stored reader profile and services check. Each test makes an
 * AppPlatform first and then one or more ManagerScene objects on it. The preferences belong to the
 * platform, so a second ManagerScene on the same platform stands for the next start of the app.
 * Constructing a ManagerScene loads the scene, so whatever loading should read, and any
 * LogRecorder that should hear it, must be in place before that.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/managers/AppManager.h"
#include "app/util/Const.h"
#include "platform/services/DeploymentSettings.h"
#include "support/AppPlatform.h"

namespace kavlo {
namespace {

using test::AppPlatform;

// An AppManager on its own object in a loaded scene, plus a rating prompt template.
struct ManagerScene {
    // Held by reference, so the platform must be declared before the ManagerScene and outlive it.
    AppPlatform& p;
    AppManager* manager = nullptr;
    SceneObject* prompt = nullptr;
    // Components are configured between their creation and Load, because loading already acts on
    // the fields: with deleteAll set, the keys are gone as soon as this constructor returns, with
    // no frame run.
    explicit ManagerScene(AppPlatform& platform, bool deleteAll = false) : p(platform) {
        Scene& scene = p.NewScene();
        auto& holder = scene.CreateObject("AppManager");
        manager = &holder.AddComponent<AppManager>();
        manager->deleteAll = deleteAll;
        prompt = &scene.CreateObject("RatePopup");
        // The template carries the same name its clones are counted by, so it stays inactive and
        // Prompts has to leave it out by address.
        prompt->SetActive(false);
        manager->ratingTemplate = prompt;
        scene.Load();
    }
    ReaderProfile& profile() const { return manager->user(); }
    const User& user() const { return profile().Current(); }
    // Counts the clones among the root objects only, in the platform's current scene. Each
    // comparison adds 0 or 1, so a clone placed under a parent would not be counted.
    size_t Prompts() const {
        size_t n = 0;
        for (auto* root : p.scene->roots()) n += root->name() == "RatePopup" && root != prompt;
        return n;
    }
};

TEST(AppManager, FlagsOnAnEmptySettingsMapTakeTheirDefaults) {
    AppPlatform p;
    ManagerScene s(p);
    AppManager& m = *s.manager;
    // An absent key is not the same as a null one. With no showAdOnNovelStart the getter gives
    // true here, while the next test stores Value() under that key and expects false.
    EXPECT_FALSE(m.IsRateBtnEnabled());
    EXPECT_TRUE(m.IsEpiosdeUnlockAdEnabled());
    EXPECT_TRUE(m.ShowAdOnNovelStart());
    EXPECT_TRUE(m.ShowAdOnBackFromReading());
    EXPECT_FALSE(m.IsStoryNameEnabled());
    EXPECT_FALSE(m.IsEpisodeCountEnabled());
    EXPECT_EQ(m.GetWebLink(), DeploymentSettings().PlaystoreURL());
    // The platform changes after the scene has loaded, which shows that the fallback address is
    // chosen at each call and not remembered from start-up.
    p.app.SetPlatform(DevicePlatform::IPhone);
    EXPECT_EQ(m.GetWebLink(), DeploymentSettings().AppstoreURL());
}

TEST(AppManager, FlagsReadTheBooleanConversionOfEveryKindOfValue) {
    AppPlatform p;
    ManagerScene s(p);
    AppManager& m = *s.manager;
    struct Case {
        Value value;
        bool expected;
    };
    // Text is matched without regard to case or surrounding spaces, and a number is true unless it
    // is zero: 0.5 gives true, so it is not cut down to the integer 0 first. Null gives false,
    // even for the flags whose default is true.
    const std::vector<Case> cases = {{Value(true), true},        {Value(false), false},
                                     {Value("TRUE"), true},      {Value(" false "), false},
                                     {Value(int64_t{0}), false}, {Value(int64_t{2}), true},
                                     {Value(0.5), true},         {Value(), false}};
    using Getter = bool (AppManager::*)() const;
    const std::vector<std::pair<const char*, Getter>> flags = {
        {"rating_button", &AppManager::IsRateBtnEnabled},
        {"episode_unlockAd", &AppManager::IsEpiosdeUnlockAdEnabled},
        {"showAdOnNovelStart", &AppManager::ShowAdOnNovelStart},
        {"showAdOnBackFromReading", &AppManager::ShowAdOnBackFromReading},
        {"showStoryName", &AppManager::IsStoryNameEnabled},
        {"showEpisodeCount", &AppManager::IsEpisodeCountEnabled}};
    for (const auto& [key, getter] : flags) {
        for (const auto& c : cases) {
            // The whole map is replaced for each case, so one flag's value cannot carry over to
            // the next.
            m.settings = DocumentMap{{key, c.value}};
            EXPECT_EQ((m.*getter)(), c.expected)
                << key << " = " << static_cast<int>(c.value.kind());
        }
        // A value with no boolean meaning must throw and not fall back to the default. That holds
        // for a list and also for text other than true and false, such as "yes".
        m.settings = DocumentMap{{key, Value(ValueList{Value("x")})}};
        EXPECT_THROW((m.*getter)(), ConversionError) << key;
        m.settings = DocumentMap{{key, Value("yes")}};
        EXPECT_THROW((m.*getter)(), ConversionError) << key;
    }
}

TEST(AppManager, WebLinkFromTheSettingsIsReturnedUnchanged) {
    AppPlatform p;
    ManagerScene s(p);
    s.manager->settings = DocumentMap{{"weblink", Value("https://read.example/s")}};
    EXPECT_EQ(s.manager->GetWebLink(), "https://read.example/s");
}

TEST(AppManager, ReviewClonesThePromptOnlyWhileReviewIsZeroAndTheButtonIsAllowed) {
    AppPlatform p;
    ManagerScene s(p);
    AppManager& m = *s.manager;
    m.Review();
    EXPECT_EQ(s.Prompts(), 0u) << "rating_button absent";
    m.settings = DocumentMap{{"rating_button", Value(false)}};
    m.Review();
    EXPECT_EQ(s.Prompts(), 0u);
    m.settings = DocumentMap{{"rating_button", Value(true)}};
    m.Review();
    EXPECT_EQ(s.Prompts(), 1u);
    // A new root is expected at the end of the list, so back() is the clone just made.
    EXPECT_EQ(p.scene->roots().back()->parent(), nullptr);
    p.prefs->SetInt("review", 1);
    // The count stays at 1 because the first clone is still in the scene; a second prompt would
    // make it 2.
    m.Review();
    EXPECT_EQ(s.Prompts(), 1u);
}

TEST(AppManager, RateOpensTheStorePageOfThePlatform) {
    AppPlatform p(DevicePlatform::Android);
    ManagerScene s(p);
    s.manager->Rate();
    p.app.SetPlatform(DevicePlatform::IPhone);
    s.manager->Rate();
    // The desktop has no store app: the store's web page in the browser, or the configured one.
    p.app.SetPlatform(DevicePlatform::Desktop);
    s.manager->Rate();
    // Replaced while the scene is running: the next Rate must pick up the new address, so the
    // manager may not keep a copy of the settings from loading.
    p.settings = DeploymentSettings::FromConfiguration(Configuration::FromText(
        R"({"deployment": {"desktopStoreUrl": "https://apps.linux-store.example/kavlo"}})"));
    s.manager->Rate();
    // The list grows across all four calls, so its order is Android, iPhone, desktop by default,
    // then desktop as configured.
    EXPECT_EQ(p.app.openedUrls(),
              (std::vector<std::string>{
                  "market://details?id=zod.idorir.kavlo", DeploymentSettings().iOSAppURL(),
                  "https://play.android-store.example/store/apps/details?id=zod.idorir.kavlo",
                  "https://apps.linux-store.example/kavlo"}));
    // rfind with position 0 can match only at the start, so a result of 0 means the address begins
    // with this prefix.
    EXPECT_EQ(DeploymentSettings().iOSAppURL().rfind("itms-apps://", 0), 0u);
    // Anything but an https address is refused, with the build's choice kept.
    for (const char* bad :
         {"http://apps.example/k", "market://details?id=x", "https://a b", "https://"}) {
        // A recorder for each address, so the count of 1 below belongs to that address alone.
        LogRecorder log;
        const auto refused = DeploymentSettings::FromConfiguration(Configuration::FromText(
            std::string(R"({"deployment": {"desktopStoreUrl": ")") + bad + "\"}}"));
        EXPECT_EQ(refused.DesktopStoreURL(), DeploymentSettings().PlaystoreURL()) << bad;
        EXPECT_EQ(log.Count(LogLevel::Error), 1u) << bad;
    }
}

TEST(AppManager, LoadsTheStoredProfileOrMakesANewOne) {
    AppPlatform p;
    {
        ManagerScene s(p);
        EXPECT_TRUE(s.user().stories.empty()) << "no userdata: a new profile";
        // Nothing is saved explicitly here. The next scene finds "s1", so the change must have
        // reached the preferences by itself.
        s.profile().AddToWishList("s1");
    }
    {
        ManagerScene s(p);
        EXPECT_EQ(s.user().wishlish, std::vector<std::string>{"s1"});
    }
    // Valid JSON that holds no profile: it has to lead to a new profile just as a missing key
    // does.
    p.prefs->SetString("userdata", "null");
    {
        ManagerScene s(p);
        EXPECT_TRUE(s.user().wishlish.empty());
    }
}

// A profile over ReadInBackgroundBytes is read on a worker: the listeners hear of it when it
// arrives. Every read before then (Current) and every change waits for it, so nothing is read
// from, or made on, the new profile held meanwhile.
TEST(AppManager, ALargeProfileArrivesAfterStartUpAndAChangeWaitsForIt) {
    AppPlatform p;
    User large;
    // Adds stories of 50 episodes each until the JSON is strictly longer than the limit, since a
    // text of exactly that size would not count as large.
    for (int s = 0; large.ToJson().size() <= AppManager::ReadInBackgroundBytes; ++s)
        for (int e = 0; e < 50; ++e)
            large.SaveProgress("story-" + std::to_string(s), "episode-" + std::to_string(e), 3, 9);
    // A new profile has no stories, so this number tells the stored profile from the one held
    // while it loads.
    const size_t stories = large.stories.size();
    p.prefs->SetString("userdata", large.ToJson());
    // Shared by the scenes below and never reset, so the expected values 1, 2 and 3 are running
    // totals, one arrival for each scene that listens.
    int arrivals = 0;
    // Registering after the scene has loaded is early enough: the arrival is delivered on the main
    // thread, and nothing has run tasks or read the profile yet.
    const auto listen = [&](ManagerScene& s) {
        s.profile().OnChanged([&](const User& user, uint64_t, ReaderProfile::Cause cause) {
            if (cause == ReaderProfile::Cause::Loaded && user.stories.size() == stories) ++arrivals;
        });
    };
    {
        ManagerScene s(p);
        listen(s);
        EXPECT_TRUE(s.profile().Loading());
        p.tasks.RunUntilIdle(std::chrono::seconds(30));
        EXPECT_EQ(arrivals, 1) << "handed over on the main thread";
        EXPECT_FALSE(s.profile().Loading());
        ASSERT_EQ(s.user().stories.size(), stories);
        EXPECT_EQ(s.user().GetPage("story-0", "episode-7"), 3);
    }
    {
        ManagerScene s(p);
        listen(s);
        ASSERT_TRUE(s.profile().Loading());
        // user() goes through Current, which is what waits here; no tasks have been run in this
        // scene.
        EXPECT_EQ(s.user().GetPage("story-0", "episode-7"), 3) << "a read waits for the profile";
        EXPECT_EQ(arrivals, 2) << "the listeners heard of it at once";
    }
    {
        ManagerScene s(p);
        listen(s);
        ASSERT_TRUE(s.profile().Loading());
        s.profile().AddToWishList("liked");
        EXPECT_EQ(s.user().stories.size(), stories) << "the change waited for the profile";
        // Once the change has taken the profile, the finished background read must not deliver it
        // a second time, which would make the total 4.
        p.tasks.RunUntilIdle(std::chrono::seconds(30));
        EXPECT_EQ(arrivals, 3) << "taken by the change, not handed over again";
    }
    // A last start reads back what the change saved. Had the wish been put on the empty profile,
    // the stories would be missing here; had the late arrival replaced it, the wish would be.
    ManagerScene s(p);
    p.tasks.RunUntilIdle(std::chrono::seconds(30));
    EXPECT_EQ(s.user().stories.size(), stories);
    EXPECT_EQ(s.user().wishlish, std::vector<std::string>{"liked"});
}

TEST(AppManager, LoadDataLogsTheProfilesSizeNotItsContent) {
    AppPlatform p;
    const std::string stored = "{\"name\":\"\",\"token\":\"abc123\",\"wishlish\":[\"s1\"]}";
    p.prefs->SetString("userdata", stored);
    {
        LogRecorder log;
        ManagerScene s(p);
        EXPECT_EQ(s.user().token, "abc123");
        // The full list of lines is compared, so a further line showing the token would fail the
        // test as well.
        EXPECT_EQ(log.Texts(LogLevel::Info),
                  std::vector<std::string>{"Loaded the reader profile (" +
                                           std::to_string(stored.size()) + " bytes)"});
    }
    p.prefs->DeleteAll();
    LogRecorder log;
    ManagerScene s(p);
    EXPECT_TRUE(log.Texts(LogLevel::Info).empty()) << "no empty line for a first start";
}

TEST(AppManager, AnUnreadableProfileIsKeptAndANewOneUsed) {
    AppPlatform p;
    // The array and the object are never closed, so parsing fails part of the way through.
    p.prefs->SetString("userdata", "{\"wishlish\": [1, 2");
    LogRecorder log;
    ManagerScene s(p);
    EXPECT_TRUE(s.user().wishlish.empty());
    EXPECT_EQ(p.prefs->GetString("userdata"), "{\"wishlish\": [1, 2") << "not overwritten on load";
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
}

TEST(AppManager, DeleteAllErasesEveryKeyBeforeLoading) {
    AppPlatform p;
    p.prefs->SetString("userdata", "{\"wishlish\":[\"s9\"]}");
    p.prefs->SetInt("review", 1);
    // A key that has nothing to do with the profile, to show that all preferences are cleared and
    // not just the ones loading reads.
    p.prefs->SetString("bgColor", "x");
    ManagerScene s(p, /*deleteAll=*/true);
    EXPECT_TRUE(s.user().wishlish.empty());
    EXPECT_FALSE(p.prefs->HasKey("review"));
    EXPECT_FALSE(p.prefs->HasKey("bgColor"));
}

TEST(AppManager, InitServicesWithoutReachabilityCallsBackAtOnce) {
    AppPlatform p;
    ManagerScene s(p);
    // No frame has run yet, so the check that the first frame starts cannot add to the count; the
    // single call comes from InitServices itself, before it returns.
    p.app.SetReachabilityOverride(false);
    int called = 0;
    s.manager->OnServicesInit = [&] { ++called; };
    s.manager->InitServices();
    EXPECT_EQ(called, 1);
}

TEST(AppManager, InitServicesLogsAStatusOtherThanAvailable) {
    AppPlatform p;  // no document store configured
    ManagerScene s(p);
    LogRecorder firstFrame;
    // Lets the first frame's own check finish before the second recorder and the callback exist,
    // so that its two error lines and its completion are not counted with the explicit call below.
    ASSERT_TRUE(p.driver->RunUntilIdle());
    EXPECT_EQ(firstFrame.Count(LogLevel::Error), 2u) << "the first frame runs the check";
    LogRecorder log;
    int called = 0;
    s.manager->OnServicesInit = [&] { ++called; };
    s.manager->InitServices();
    EXPECT_EQ(called, 0) << "the check runs in the background";
    ASSERT_TRUE(p.driver->RunUntilIdle());
    EXPECT_EQ(called, 1);
    // The status, then what is missing.
    EXPECT_EQ(
        log.Texts(LogLevel::Error),
        (std::vector<std::string>{"Could not resolve all Firebase dependencies: UnavailableMissing",
                                  "no document store is configured"}));
}

}  // namespace
}  // namespace kavlo
