#pragma once

namespace kavlo {

class AppManager;
class Button;
class FirestoreManager;
class HomeScreen;
class ImageFade;
class LibraryScreen;
class NotificationManager;
class ProfileScreen;
class ReadingScreen;
class StoryLinkOpener;
class Scene;
class SceneObject;
class Screens;
class SplashScreen;
class StorageManager;
class StoryCoverScreen;

// What the program (and its tests) reach of the app's scene from outside: the managers, the
// navigator and the screens, and the controls a reader taps. The pointers stay valid while the
// scene holds the objects.
class EventsManager;
class DynamicLinksManager;
class AdsManager;
class SyncManager;
class AdOverlay;
class KeyboardNavigator;

struct AppScene {
    AppManager* appManager = nullptr;
    FirestoreManager* firestoreManager = nullptr;
    StorageManager* storageManager = nullptr;
    NotificationManager* notificationManager = nullptr;
    EventsManager* eventsManager = nullptr;
    DynamicLinksManager* dynamicLinksManager = nullptr;
    AdsManager* adsManager = nullptr;
    SyncManager* syncManager = nullptr;
    AdOverlay* adOverlay = nullptr;
    KeyboardNavigator* keyboard = nullptr;

    Screens* screens = nullptr;
    SplashScreen* splashScreen = nullptr;
    ImageFade* splashFade = nullptr;
    HomeScreen* homeScreen = nullptr;
    LibraryScreen* libraryScreen = nullptr;
    ProfileScreen* profileScreen = nullptr;
    StoryCoverScreen* storyCoverScreen = nullptr;
    ReadingScreen* readingScreen = nullptr;
    StoryLinkOpener* storyLinkOpener = nullptr;

    // The visible area the story tiles test themselves against (the object named "View").
    SceneObject* view = nullptr;
    SceneObject* updatePopupTemplate = nullptr;
    SceneObject* ratePopupTemplate = nullptr;

    Button* profileButton = nullptr;
    Button* libraryButton = nullptr;
    Button* rateButton = nullptr;
    Button* homeRetryButton = nullptr;  // the offline message's Retry
    Button* homeSearchButton = nullptr;
    Button* libraryBackButton = nullptr;
    Button* profileBackButton = nullptr;
};

// Builds the whole scene of the app for the phone-shaped portrait canvas (390 x 844 points),
// pinned so that it takes a canvas of another size (Canvas::SetSize), as a scene file
// would: the managers' objects, the navigator with its fields, the splash, the
// home screen with its slider, "Continue Reading" and section templates, the library and profile
// overlays, the prompt templates, the cover and reading screens (ReadingSceneBuilder.h) and the
// ad overlay. The scene is
// not loaded: the caller loads it (Scene::Load), which runs the creation steps and so starts the
// app. The look is described in docs/look.md.
AppScene BuildAppScene(Scene& scene);

}  // namespace kavlo
