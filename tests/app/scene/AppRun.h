#pragma once

#include <string>
#include <vector>

#include "app/classes/ReaderProfile.h"
#include "app/classes/User.h"
#include "app/managers/AppManager.h"
#include "app/managers/NotificationManager.h"
#include "app/managers/StorageManager.h"
#include "app/scene/AppScene.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Text.h"
#include "support/AppPictures.h"
#include "support/AppPlatform.h"
#include "support/TestCatalogue.h"

namespace kavlo::test {

// One run of the app on an embedded catalogue: the platform, the local bucket with the picture
// downloader, the SQLite catalogue, and the app's own scene (built, loaded on Start).
struct AppRun {
    AppPlatform p;
    AppPictures pictures;
    TestCatalogue catalogue;
    AppScene app;

    explicit AppRun(DevicePlatform platform = DevicePlatform::Android)
        : p(platform), pictures(p), catalogue(p, pictures) {}

    // Builds and loads the scene: the app starts.
    void Start() {
        StorageManager::InReview = false;  // a new process starts with it false
        app = BuildAppScene(*p.scene);
        p.scene->Load();
    }
    // Runs frames until every request and its completion is done.
    void Settle() { ASSERT_TRUE(p.driver->RunUntilIdle()); }

    HomeScreen& home() const { return *app.homeScreen; }
    ReaderProfile& profile() const { return ReaderProfile::Of(p.scene->context()); }

    // The active lists of the home screen's content, as "Slider", "ContinueReading" or the
    // title of a section clone (the empty catalogue's message is no list).
    std::vector<std::string> HomeOrder() const {
        std::vector<std::string> order;
        for (auto* child : home().parentContent->LiveChildren()) {
            if (!child->activeSelf()) continue;
            if (child == &home().sliderViewer->object() ||
                child == &home().myStoryListViewer->object())
                order.push_back(child->name());
            else if (auto* viewer = child->GetComponent<StoryListViewer>())
                order.push_back(viewer->titleText->text);
        }
        return order;
    }

    static std::vector<std::string> Ids(const StoryListViewer& viewer) {
        std::vector<std::string> ids;
        for (const auto& tile : viewer.storyItems) ids.push_back(tile->StoryID);
        return ids;
    }
    // The story identifiers of a viewer's tiles in the order they stand under its content.
    static std::vector<std::string> ShownIds(const StoryListViewer& viewer) {
        std::vector<std::string> ids;
        for (auto* child : viewer.parentContent->LiveChildren())
            if (auto* tile = child->GetComponent<StoryItem>(); tile && child->activeSelf())
                ids.push_back(tile->StoryID);
        return ids;
    }
    StoryListViewer& Section(size_t i) const {
        return *home().list.at(i)->GetComponent<StoryListViewer>();
    }
};

}  // namespace kavlo::test
