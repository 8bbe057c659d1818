#pragma once

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class HomeScreen;
class LibraryScreen;
class ProfileScreen;
class ReadingScreen;
class SceneObject;
class SplashScreen;
class StoryCoverScreen;

// The screen navigator. It holds the app's screens, through which they reach each other
// (Screens::Instance->homeScreen, ...), and starts the app: when it is created it shows the
// splash and asks for the settings document; when the settings arrive it hands them to
// AppManager, raises the update prompt for a newer version, sets the review flag, fades the
// splash out and reveals the home screen with its rate button.
class Screens : public ComponentBase<Screens> {
  public:
    // The first navigator created; reads as empty once it is destroyed.
    static inline Ref<Screens> Instance;

    // Scene wiring.
    Ref<SceneObject> splash;
    Ref<HomeScreen> homeScreen;
    Ref<StoryCoverScreen> storyCoverScreen;
    Ref<ReadingScreen> readingScreen;
    Ref<ProfileScreen> profileScreen;
    Ref<LibraryScreen> libraryScreen;
    Ref<SplashScreen> splashScreen;
    // The update prompt's template (an object carrying an UpdatePopup), cloned when needed.
    Ref<SceneObject> UpdatePopup;

    // Set once the settings handler has revealed the home screen: from then on a link opens
    // its story's cover directly (StoryLinkOpener) instead of waiting as the pending story.
    bool revealed = false;

    // The creation step: registers Instance (unless a navigator is already registered), shows
    // the splash and loads the settings.
    void Awake() override;
    // Loads the settings again.
    void Init();
    // Asks the document store gateway for "settings/app_settings"; the answer (an empty map
    // when the document is missing or the fetch failed) goes to OnSettingsLoaded, before this
    // returns when the document is cached.
    void LoadSettings();
    // The settings handler: AppManager's settings, the update check, the review flag, the
    // splash fade, the home screen and its rate button, in this order. A value that cannot be
    // read (a version code that is no 32-bit integer, a prompt without a version name, a review
    // or rate-button flag that is no boolean) is logged at error level and that step skipped;
    // the remaining steps still run.
    void OnSettingsLoaded(const DocumentMap& data);
    // Clones the update prompt at the top level of the scene and fills it from `data`. When the
    // version name is missing the clone is destroyed again and ConversionError is raised.
    void ShowUpdatePopup(const DocumentMap& data);
};

}  // namespace kavlo
