/*
 * Tests what a user can meet around start-up: the splash fading out, the rating prompt and the
 * update prompt. The fade tests step the scene's clock frame by frame and watch the group's alpha
 * and the object's active state. The prompt tests press the buttons through their methods and then
 * read the effects from the platform: stored preferences, opened addresses and whether the prompt
 * is still there.
 */
#include <gtest/gtest.h>

#include "app/managers/AppManager.h"
#include "app/ui/ImageFade.h"
#include "app/ui/RatePopup.h"
#include "app/ui/SplashScreen.h"
#include "app/ui/UpdatePopup.h"
#include "app/util/Const.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "support/AppPlatform.h"

namespace kavlo {
namespace {

using test::AppPlatform;

// A splash: a canvas group, the splash component and its fade, in a loaded scene.
struct Splash {
    AppPlatform p;
    SceneObject* object;
    ImageFade* fade;
    CanvasGroup* group;
    // The fade's target and times are set before Load, so they are in place when the components
    // start.
    Splash(float delay, float duration) {
        object = &ui::CreateCanvas(*p.scene, "Splash");
        group = &object->AddComponent<CanvasGroup>();
        object->AddComponent<SplashScreen>();
        fade = &object->AddComponent<ImageFade>();
        fade->img = group;
        fade->delay = delay;
        fade->duration = duration;
        p.scene->Load();
    }
};

TEST(ImageFade, DefaultsAreThreeSecondsOfWaitAndTwoOfFade) {
    // Made without a scene object, so only the field defaults are tested.
    ImageFade fade;
    EXPECT_EQ(fade.delay, 3);
    EXPECT_EQ(fade.duration, 2);
}

TEST(ImageFade, AlphaTakesTheRemainingSecondsAndTheObjectGoesAfterDelayPlusDuration) {
    struct Case {
        float delay, duration;
    };
    // The second case has a fade shorter than one second, which shows that alpha starts at the
    // duration and not at 1.
    for (const Case c : {Case{3, 2}, Case{1, 0.5f}}) {
        Splash s(c.delay, c.duration);
        // The scene runs one frame first, so Hide is called on components that have started, and
        // time is measured from the call.
        s.p.driver->Frame();
        s.object->GetComponent<SplashScreen>()->Hide();
        const double hidden = s.p.scene->time();
        std::vector<float> alphas;
        double gone = -1;
        // The limit of 10 seconds ends the loop if the object never goes; `gone` then stays at -1
        // and the ASSERT below reports it.
        while (s.p.scene->time() - hidden < 10 && gone < 0) {
            s.p.driver->Frame();
            // Recorded before the check for the end, so the frame in which the object goes also
            // leaves its alpha in the list.
            alphas.push_back(s.group->alpha);
            if (!s.object->activeSelf()) gone = s.p.scene->time() - hidden;
        }
        ASSERT_GE(gone, 0) << c.delay;
        // 0.05 s is three frames at 60 per second, which leaves room for rounding to whole frames.
        EXPECT_NEAR(gone, c.delay + c.duration, 0.05) << c.delay;
        // Untouched during the delay, then from `duration` down towards 0, never rising.
        const size_t delayFrames = static_cast<size_t>(c.delay * 60) - 1;
        for (size_t i = 0; i < delayFrames; ++i) EXPECT_EQ(alphas[i], 1) << i;
        float peak = 0, last = 100;
        for (size_t i = delayFrames; i < alphas.size(); ++i) {
            peak = std::max(peak, alphas[i]);
            EXPECT_LE(alphas[i], last);
            last = alphas[i];
        }
        // Alpha holds the seconds left and not a share of the duration. A fade of 2 s begins at 2
        // and looks opaque until one second is left, while one of 0.5 s drops from 1 straight to
        // 0.5.
        EXPECT_FLOAT_EQ(peak, c.duration);
        EXPECT_LT(last, 0.05f);
    }
}

TEST(ImageFade, FadeAwayStartsTheSameRoutineOnItsOwnObject) {
    Splash s(0.5f, 0.5f);
    s.fade->FadeAway();
    // Delay and duration add up to 1 s, so the two steps check just before the end, at 0.9 s, and
    // just after it, at 1.1 s.
    s.p.driver->Advance(0.9f);
    EXPECT_TRUE(s.object->activeSelf());
    s.p.driver->Advance(0.2f);
    EXPECT_FALSE(s.object->activeSelf());
}

// An AppManager with the rating prompt as its template; Review clones it.
struct Rating {
    AppPlatform p;
    AppManager* app;
    SceneObject* templ;
    Rating() {
        app = &p.scene->CreateObject("AppManager").AddComponent<AppManager>();
        SceneObject& holder = p.scene->CreateObject("Templates");
        // The inactive holder keeps the template off screen while the template's own flag stays
        // on, so a clone made outside the holder is visible at once.
        holder.SetActive(false);
        templ = &ui::CreateCanvas(*p.scene, "RatePopup");
        templ->SetParent(&holder);
        templ->AddComponent<RatePopup>();
        app->ratingTemplate = templ;
        p.scene->Load();
        app->settings = DocumentMap{{"rating_button", Value(true)}};
    }
    // Looks at root objects only. The template is a child of the holder and is never counted,
    // while clones at the root count as long as they are active.
    std::vector<RatePopup*> Prompts() const {
        std::vector<RatePopup*> out;
        for (auto* root : p.scene->roots())
            if (auto* prompt = root->GetComponent<RatePopup>(); prompt && root->activeInHierarchy())
                out.push_back(prompt);
        return out;
    }
};

TEST(RatePopup, LaterClosesAndAsksAgainRateNowStoresTheChoiceAndOpensTheStore) {
    Rating r;
    r.app->Review();
    ASSERT_EQ(r.Prompts().size(), 1u) << "the clone is on screen at once";
    // The prompt is fetched anew for each step, since a pointer kept from before may belong to one
    // that has been closed.
    r.Prompts()[0]->Later();
    EXPECT_TRUE(r.Prompts().empty());
    // Later must leave no trace: a stored "review" value, as RateNow writes it, is what keeps the
    // prompt from coming back.
    EXPECT_FALSE(r.p.prefs->HasKey("review"));
    r.app->Review();
    ASSERT_EQ(r.Prompts().size(), 1u) << "asked again after Later";
    r.Prompts()[0]->RateNow();
    EXPECT_TRUE(r.Prompts().empty());
    EXPECT_EQ(r.p.prefs->GetInt("review", 0), 1);
    EXPECT_EQ(r.p.app.openedUrls(),  // the desktop's browser: the store's web page
              std::vector<std::string>{DeploymentSettings().PlaystoreURL()});
    r.app->Review();
    EXPECT_TRUE(r.Prompts().empty()) << "never again once rated";
}

TEST(UpdatePopup, ShowsThePlatformsVersionNameAndOpensItsStore) {
    AppPlatform p(DevicePlatform::Android);
    SceneObject& prompt = ui::CreateCanvas(*p.scene, "UpdatePopup");
    auto& popup = prompt.AddComponent<UpdatePopup>();
    popup.versionText = &ui::CreateRect(*p.scene, "Version", &prompt).AddComponent<Text>();
    p.scene->Load();
    const DocumentMap data{{"android_version", Value("2.1.0")}, {"ios_version", Value("2.0")}};
    popup.SetData(data);
    EXPECT_EQ(popup.versionText->text, "2.1.0");
    popup.OnUpdateNow();
    // Switching the platform under the same popup shows that the platform is read on each call and
    // not remembered from the start.
    p.app.SetPlatform(DevicePlatform::IPhone);
    popup.SetData(data);
    EXPECT_EQ(popup.versionText->text, "2.0");
    popup.OnUpdateNow();
    // The list holds both openings in order, first the one for Android and then the one for the
    // iPhone.
    EXPECT_EQ(p.app.openedUrls(), (std::vector<std::string>{"market://details?id=zod.idorir.kavlo",
                                                            DeploymentSettings().iOSAppURL()}));
    EXPECT_THROW(popup.SetData(DocumentMap{}), ConversionError) << "the name must be there";
    EXPECT_TRUE(prompt.activeSelf()) << "no close operation of its own";
}

TEST(UpdatePopup, OnTheDesktopItOpensTheWebPageAndCanBeClosed) {
    for (DevicePlatform platform : {DevicePlatform::Android, DevicePlatform::Desktop}) {
        AppPlatform p(platform);
        SceneObject& prompt = ui::CreateCanvas(*p.scene, "UpdatePopup");
        auto& popup = prompt.AddComponent<UpdatePopup>();
        popup.closeButton = &ui::CreateRect(*p.scene, "Later", &prompt);
        p.scene->Load();
        // Only the Android name is given, and no version text is wired. The desktop case must
        // therefore use the Android entry, and SetData has to cope without the text.
        popup.SetData(DocumentMap{{"android_version", Value("2.1.0")}});
        const bool desktop = platform == DevicePlatform::Desktop;
        EXPECT_EQ(popup.closeButton->activeSelf(), desktop);
        popup.OnUpdateNow();
        EXPECT_EQ(p.app.openedUrls(),
                  std::vector<std::string>{desktop ? DeploymentSettings().PlaystoreURL()
                                                   : DeploymentSettings().AndroidAppURL()});
        // Closing is tried only where the close button is shown.
        if (!desktop) continue;
        // A Ref turns false once its object is destroyed, so it can be tested after Close, when a
        // plain reference could no longer be used.
        Ref<SceneObject> alive(&prompt);
        popup.Close();
        p.driver->Frame();
        EXPECT_FALSE(alive) << "closed";
    }
}

}  // namespace
}  // namespace kavlo
