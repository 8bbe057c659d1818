/*
 * Runs the app from Start through its settings document to the faded splash, and checks the update
 * prompt, review mode and rate button which that document controls. Settings have to be in the
 * catalogue before Start, and Settle delivers them; the driver then moves the clock for the
 * splash. Tests that tap wait until the splash is gone, so that the tap reaches what lies beneath
 * it. Prompts are separate root objects of the scene, so the tests search its roots to find them.
 */
#include <gtest/gtest.h>

#include "app/scene/AppRun.h"
#include "app/ui/ImageFade.h"
#include "app/ui/RatePopup.h"
#include "app/ui/UpdatePopup.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

using test::AppRun;

// Searches the roots only, so a prompt placed under another object would not be found and would
// count as missing. The IsAlive check leaves out prompts that are already destroyed but still
// listed among the roots.
std::vector<UpdatePopup*> UpdatePrompts(const Scene& scene) {
    std::vector<UpdatePopup*> out;
    for (auto* root : scene.roots())
        if (auto* prompt = root->GetComponent<UpdatePopup>(); prompt && root->IsAlive())
            out.push_back(prompt);
    return out;
}

TEST(StartUp, WithoutASettingsDocumentTheHomeScreenComesUpWithDefaults) {
    AppRun run;
    LogRecorder log;
    // Up to the next Settle the settings are still on their way, which is the only time the splash
    // can be seen over an inactive home screen.
    run.Start();
    EXPECT_EQ(Screens::Instance.get(), run.app.screens);
    EXPECT_TRUE(run.app.screens->splash->activeSelf())
        << "the splash is up while the settings load";
    EXPECT_FALSE(run.home().object().activeSelf());
    run.Settle();
    EXPECT_TRUE(run.home().object().activeInHierarchy());
    EXPECT_TRUE(run.app.appManager->settings.Empty());
    EXPECT_TRUE(UpdatePrompts(*run.p.scene).empty());
    EXPECT_FALSE(StorageManager::InReview);
    EXPECT_FALSE(run.home().rateBtn->activeSelf());
    EXPECT_EQ(log.Count(LogLevel::Error), 0u) << "a missing document is no failure";

    // The splash fades out over the home screen and is gone delay + duration after Hide.
    auto* group = run.app.screens->splash->GetComponent<CanvasGroup>();
    // The three steps add up from the moment the app has settled: at 2.9 seconds the fade has not
    // begun, at 4.4 it is under way with alpha still above 0.4, and at 5.1 the splash is inactive.
    // Changing the fade's delay or duration means changing these steps.
    run.p.driver->Advance(2.9f);
    EXPECT_TRUE(run.app.screens->splash->activeSelf());
    EXPECT_EQ(group->alpha, 1);
    run.p.driver->Advance(1.5f);
    EXPECT_GT(group->alpha, 0.4f);
    run.p.driver->Advance(0.7f);
    EXPECT_FALSE(run.app.screens->splash->activeSelf());
}

TEST(StartUp, VersionCodesReviewModeAndRateButtonFromTheSettings) {
    // The version is compared only when a prompt is expected, and errors is the exact number of
    // error lines the start-up may log.
    struct Case {
        const char* name;
        DevicePlatform platform;
        DocumentMap settings;
        bool prompt;
        const char* version;
        bool inReview;
        bool rateButton;
        size_t errors;
    };
    // The cases sit on both sides of each limit: code 11 gives no prompt on Android and 12 does,
    // while on iPhone the step lies between 5 and 6. Codes and flags may also come as text, such
    // as "12" or "TRUE". An unreadable code, or a newer code without a version name, logs one
    // error and shows no prompt, yet review mode and the rate button still follow their own keys.
    const std::vector<Case> cases = {
        {"android 11",
         DevicePlatform::Android,
         {{"android_version_code", Value(int64_t{11})}, {"android_version", Value("1.1")}},
         false,
         "",
         false,
         false,
         0},
        {"android 12",
         DevicePlatform::Android,
         {{"android_version_code", Value(int64_t{12})}, {"android_version", Value("1.2")}},
         true,
         "1.2",
         false,
         false,
         0},
        {"android text 12",
         DevicePlatform::Android,
         {{"android_version_code", Value("12")}, {"android_version", Value("1.2")}},
         true,
         "1.2",
         false,
         false,
         0},
        {"android with the iPhone's code",
         DevicePlatform::Android,
         {{"ios_version_code", Value(int64_t{99})}, {"ios_version", Value("9")}},
         false,
         "",
         false,
         false,
         0},
        {"iphone 5",
         DevicePlatform::IPhone,
         {{"ios_version_code", Value(int64_t{5})}, {"ios_version", Value("0.5")}},
         false,
         "",
         false,
         false,
         0},
        {"iphone 6",
         DevicePlatform::IPhone,
         {{"ios_version_code", Value(int64_t{6})}, {"ios_version", Value("0.6")}},
         true,
         "0.6",
         false,
         false,
         0},
        {"no code, a name",
         DevicePlatform::Android,
         {{"android_version", Value("7.0")}},
         false,
         "",
         false,
         false,
         0},
        {"unreadable code",
         DevicePlatform::Android,
         {{"android_version_code", Value("twelve")},
          {"android_InReview", Value(true)},
          {"rating_button", Value(true)}},
         false,
         "",
         true,
         true,
         1},
        {"newer code without a name",
         DevicePlatform::Android,
         {{"android_version_code", Value(int64_t{40})},
          {"android_InReview", Value("TRUE")},
          {"rating_button", Value(true)}},
         false,
         "",
         true,
         true,
         1},
        {"review off, rating off",
         DevicePlatform::Android,
         {{"android_InReview", Value(false)}, {"rating_button", Value(false)}},
         false,
         "",
         false,
         false,
         0},
        {"iphone review key on android",
         DevicePlatform::Android,
         {{"ios_InReview", Value(true)}},
         false,
         "",
         false,
         false,
         0},
    };
    for (const Case& c : cases) {
        AppRun run(c.platform);
        run.catalogue.Settings(c.settings);
        // Created before Start, so that errors logged during the start-up itself are counted for
        // this case alone.
        LogRecorder log;
        run.Start();
        run.Settle();
        const auto prompts = UpdatePrompts(*run.p.scene);
        // Has to be an ASSERT because prompts[0] is read below. It leaves the whole test, so the
        // cases after a failing one do not run.
        ASSERT_EQ(prompts.size(), c.prompt ? 1u : 0u) << c.name;
        if (c.prompt) {
            EXPECT_EQ(prompts[0]->versionText->text, c.version) << c.name;
            EXPECT_TRUE(prompts[0]->object().activeInHierarchy()) << c.name;
            EXPECT_EQ(prompts[0]->object().parent(), nullptr) << "at the top level";
        }
        // InReview is static and outlives each case's AppRun. "review off, rating off" follows a
        // case that ends with true, so it passes only if the value is set back to false.
        EXPECT_EQ(StorageManager::InReview, c.inReview) << c.name;
        EXPECT_EQ(run.home().rateBtn->activeSelf(), c.rateButton) << c.name;
        EXPECT_TRUE(run.home().object().activeSelf()) << c.name << ": the rest still runs";
        EXPECT_EQ(log.Count(LogLevel::Error), c.errors) << c.name;
        // Works on a deep copy, so the added id stays out of the case table.
        DocumentMap stored = c.settings.DeepCopy();
        stored.Set("id", Value("app_settings"));  // the gateway adds the identifier
        EXPECT_TRUE(run.app.appManager->settings.SameContent(stored)) << c.name;
    }
}

TEST(StartUp, TheUpdatePromptIsUpBeforeTheSplashFadesAndItsButtonOpensTheStore) {
    AppRun run;
    run.catalogue.Settings(
        {{"android_version_code", Value(int64_t{12})}, {"android_version", Value("1.2")}});
    run.Start();
    run.Settle();
    ASSERT_EQ(UpdatePrompts(*run.p.scene).size(), 1u);
    // Full alpha while the prompt already exists proves the order: the prompt does not wait for
    // the fade.
    EXPECT_EQ(run.app.screens->splash->GetComponent<CanvasGroup>()->alpha, 1);
    run.p.driver->Advance(5.2f);
    ASSERT_FALSE(run.app.screens->splash->activeSelf());
    // The prompt's own canvas lies over the screens: a tap in the middle of its button.
    PointerInput input(*run.p.scene);
    SceneObject& button =
        *UpdatePrompts(*run.p.scene)[0]->object().FindChild("Card")->FindChild("UpdateButton");
    EXPECT_TRUE(input.Click(ui::CenterOf(button)));
    EXPECT_EQ(run.p.app.openedUrls(),
              std::vector<std::string>{"market://details?id=zod.idorir.kavlo"});
    EXPECT_EQ(UpdatePrompts(*run.p.scene).size(), 1u) << "the prompt stays";
    // Click reports whether anything took the tap. The tap lands away from the prompt's own
    // button, so false means the screens beneath are blocked and not merely hidden.
    EXPECT_FALSE(input.Click(ui::CenterOf(*run.app.libraryButton->object().parent())))
        << "nothing under the prompt takes a tap";
}

TEST(StartUp, CachedSettingsReachTheHandlerBeforeInitReturns) {
    AppRun run;
    run.catalogue.Settings({{"rating_button", Value(true)}});
    run.Start();
    run.Settle();
    run.catalogue.Settings({{"rating_button", Value(false)}});  // not read again: cached
    // Hidden by hand, so that only the settings handler can show it again. The store now says
    // false and the cached copy true, so an active button also proves which of the two was used.
    run.home().rateBtn->SetActive(false);
    // No Settle follows before the check: a handler called in a later frame would leave the button
    // hidden and fail the test.
    run.app.screens->Init();
    EXPECT_TRUE(run.home().rateBtn->activeSelf()) << "handled inside Init, from the cache";
}

TEST(StartUp, ASecondNavigatorDoesNotReplaceTheFirst) {
    AppRun run;
    run.Start();
    SceneObject& other = run.p.scene->CreateObject("OtherNavigator");
    auto& second = other.AddComponent<Screens>();
    EXPECT_EQ(Screens::Instance.get(), run.app.screens);
    EXPECT_TRUE(second.IsAlive()) << "and is not destroyed";
    // Lets the start-up begun by Start run to its end while both navigators exist.
    run.Settle();
}

TEST(StartUp, RatePromptButtonsAreWired) {
    AppRun run;
    run.catalogue.Settings({{"rating_button", Value(true)}});
    run.Start();
    run.Settle();
    run.p.driver->Advance(5.5f);  // the splash is gone
    PointerInput input(*run.p.scene);
    // Searches again at every call, because each prompt is destroyed by its buttons and a kept
    // pointer would dangle. The return type is written out since the two return statements have
    // different types, SceneObject* and nullptr.
    auto prompt = [&]() -> SceneObject* {
        for (auto* root : run.p.scene->roots())
            if (root->GetComponent<RatePopup>() && root->IsAlive()) return root;
        return nullptr;
    };
    run.app.appManager->Review();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_TRUE(input.Click(ui::CenterOf(*prompt()->FindChild("Card")->FindChild("LaterButton"))));
    EXPECT_EQ(prompt(), nullptr);
    // "Later" leaves the stored value at 0, so the next Review shows a prompt again. "Rate" stores
    // 1, and from then on Review shows none.
    EXPECT_EQ(run.p.prefs->GetInt("review", 0), 0);
    run.app.appManager->Review();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_TRUE(input.Click(ui::CenterOf(*prompt()->FindChild("Card")->FindChild("RateButton"))));
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(run.p.prefs->GetInt("review", 0), 1);
    EXPECT_EQ(run.p.app.openedUrls(),
              std::vector<std::string>{"market://details?id=zod.idorir.kavlo"});
    run.app.appManager->Review();
    EXPECT_EQ(prompt(), nullptr) << "rated: no more prompts";

    // The home screen's own rate button opens the store too.
    EXPECT_TRUE(input.Click(ui::CenterOf(run.app.rateButton->object())));
    // The first address came from the prompt's button and the second from the home screen, which
    // still opens the store after the user has rated.
    EXPECT_EQ(run.p.app.openedUrls().size(), 2u);
}

}  // namespace
}  // namespace kavlo
