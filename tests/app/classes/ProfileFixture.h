#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/prefs/FilePreferenceStore.h"
#include "platform/services/LinuxAppServices.h"
#include "platform/services/Platform.h"
#include "support/TempDir.h"

namespace kavlo::test {

// A real preference file and data folder in a temporary folder, as the run's services the
// profile is made for and loaded with.
class ProfileFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<LinuxAppServices>((dir / "data").string());
        services.app = app.get();
        Restart();
    }

    // A new store on the same file, as after the app was started again.
    void Restart() {
        services.prefs = nullptr;
        prefs.reset();  // the store of the run before ends first, as its process would
        prefs = std::make_unique<FilePreferenceStore>(dir / "prefs.json");
        services.prefs = prefs.get();
    }

    TempDir dir;
    std::unique_ptr<LinuxAppServices> app;
    std::unique_ptr<FilePreferenceStore> prefs;
    PlatformServices services;
};

}  // namespace kavlo::test
