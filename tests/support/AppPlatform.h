#pragma once

#include <memory>

#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/services/Configuration.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/services/LinuxAppServices.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"

namespace kavlo::test {

// The platform services an app test runs on: a data folder in a temporary folder, a real
// preference file in it, device services that record opened URLs and clipboard texts, an empty
// configuration, a task system, a scene made active and a headless driver. The scene reaches them
// through `services` (its run context); a test adds the services it needs there.
struct AppPlatform {
    TempDir dir;
    TaskSystem tasks{4};
    Configuration config;
    // The deployment settings of the run (this build's values unless a test sets its own).
    DeploymentSettings settings;
    std::unique_ptr<FilePreferenceStore> prefs;
    LinuxAppServices app;
    PlatformServices services;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<HeadlessDriver> driver;

    explicit AppPlatform(DevicePlatform platform = DevicePlatform::Desktop)
        : app((dir / "data").string(), platform) {
        std::filesystem::create_directories(dir / "data");
        app.RecordOpenedUrls(true);
        app.RecordClipboard(true);
        app.SetReachabilityOverride(true);
        prefs = std::make_unique<FilePreferenceStore>(dir / "prefs.json");
        services.tasks = &tasks;
        services.prefs = prefs.get();
        services.app = &app;
        NewScene();
    }
    ~AppPlatform() {
        tasks.RunUntilIdle(std::chrono::seconds(10));
        driver.reset();
        scene.reset();
    }

    // A fresh active scene (the previous one is destroyed first).
    Scene& NewScene() {
        driver.reset();
        scene.reset();
        scene = std::make_unique<Scene>();
        scene->MakeActive();
        scene->SetContext({&services, &settings, {}});
        driver = std::make_unique<HeadlessDriver>(*scene, tasks);
        return *scene;
    }
    // Re-reads the preference file, as a restart of the app does.
    void ReopenPrefs() {
        services.prefs = nullptr;
        prefs.reset();  // the store of the run before ends first, as its process would
        prefs = std::make_unique<FilePreferenceStore>(dir / "prefs.json");
        services.prefs = prefs.get();
    }
    std::string DataPath() const { return (dir / "data").string(); }
};

}  // namespace kavlo::test
