#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/prefs/FilePreferenceStore.h"
#include "platform/services/LinuxAppServices.h"
#include "platform/services/Platform.h"
#include "support/TempDir.h"

namespace kavlo::test {

// A real preference file and data folder in a temporary folder, handed to the app through
// Platform() for the length of one test.
class ProfileFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = Platform();
        app = std::make_unique<LinuxAppServices>((dir / "data").string());
        Platform().app = app.get();
        Restart();
    }
    void TearDown() override { Platform() = saved_; }

    // A new store on the same file, as after the app was started again.
    void Restart() {
        prefs = std::make_unique<FilePreferenceStore>(dir / "prefs.json");
        Platform().prefs = prefs.get();
    }

    TempDir dir;
    std::unique_ptr<LinuxAppServices> app;
    std::unique_ptr<FilePreferenceStore> prefs;

  private:
    PlatformServices saved_;
};

}  // namespace kavlo::test
