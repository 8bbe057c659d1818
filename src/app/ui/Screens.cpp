/*
 * Runs the start of the app around one settings document. Awake shows the splash and requests the
 * document, and OnSettingsLoaded works through it and reveals the home screen. Values from the
 * document are converted inside separate try blocks, so a bad one costs only its own step.
 */
#include "app/ui/Screens.h"

#include <exception>

#include "app/managers/AppManager.h"
#include "app/managers/FirestoreManager.h"
#include "app/managers/StorageManager.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/SplashScreen.h"
#include "app/ui/UpdatePopup.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/Platform.h"

namespace kavlo {

void Screens::Awake() {
    if (!Instance) Instance = this;
    // Comes before LoadSettings, because a cached document is handled before that call returns and
    // hides the splash again.
    if (splash) splash->SetActive(true);
    LoadSettings();
}

void Screens::Init() { LoadSettings(); }

void Screens::LoadSettings() {
    FirestoreManager* gateway = FirestoreManager::Instance();
    if (!gateway) return;
    Ref<Screens> self(this);
    gateway->GetDocument(Util::AppSettings(), [self](DocumentMap data) {
        if (self) self->OnSettingsLoaded(data);
    });
}

void Screens::OnSettingsLoaded(const DocumentMap& data) {
    AppManager* app = AppManager::Instance();
    if (app) app->settings = data;

    const std::string platform = Util::Platform(services().app);
    const std::string codeKey = platform + "_" + Const::VersionCode;
    if (data.ContainsKey(codeKey)) {
        try {
            const int32_t code = Convert::ToInt32(data.At(codeKey));
            // Every platform other than "ios" is measured against the Android version code.
            const int32_t current =
                platform == "ios" ? Const::iOSVerionCode : Const::AndroidVersionCode;
            if (code > current) ShowUpdatePopup(data);
        } catch (const std::exception& error) {
            Log::Error(error.what());
        }
    }

    const std::string reviewKey = platform + "_" + Const::InReview;
    if (data.ContainsKey(reviewKey)) {
        try {
            // The conversion throws before the assignment, so an unreadable flag leaves the
            // previous value in place.
            StorageManager::InReview = Convert::ToBoolean(data.At(reviewKey));
        } catch (const std::exception& error) {
            Log::Error(error.what());
        }
    }

    if (splashScreen) splashScreen->Hide();
    if (homeScreen) {
        homeScreen->object().SetActive(true);
        // Tested again because activating the object can run other components' code, and the Ref
        // may have become empty.
        if (homeScreen && homeScreen->rateBtn) {
            bool show = false;
            try {
                show = app && app->IsRateBtnEnabled();
            } catch (const std::exception& error) {
                Log::Error(error.what());
            }
            homeScreen->rateBtn->SetActive(show);
        }
    }
    revealed = true;
}

void Screens::ShowUpdatePopup(const DocumentMap& data) {
    if (!UpdatePopup) return;
    SceneObject& prompt = scene().Clone(*UpdatePopup, nullptr);
    // Qualified because the member UpdatePopup hides the class name here.
    auto* popup = prompt.GetComponent<kavlo::UpdatePopup>();
    if (!popup) return;
    try {
        popup->SetData(data);
    } catch (...) {
        // A prompt that cannot name the new version is not shown at all.
        scene().Destroy(prompt);
        // Caught and logged by OnSettingsLoaded, which then carries on.
        throw;
    }
}

}  // namespace kavlo
