/*
 * Builds the app scene, gives it the platform's task system before loading, then runs six seconds,
 * by which time the splash must be inactive and the home screen active; recorded log lines go to
 * stderr to help explain a failure.
 */
#include <gtest/gtest.h>

#include "app/managers/AppManager.h"
#include "app/scene/AppScene.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/Screens.h"
#include "platform/scene/SceneObject.h"
#include "support/AppPlatform.h"

namespace kavlo {
namespace {

using test::AppPlatform;

TEST(AppScene, SmokeStartsWithoutAStore) {
    AppPlatform p;
    LogRecorder log;
    AppScene app = BuildAppScene(*p.scene);
    p.scene->SetTaskSystem(&p.tasks);
    p.scene->Load();
    p.driver->Advance(6);
    EXPECT_EQ(Screens::Instance.get(), app.screens);
    EXPECT_TRUE(app.homeScreen->object().activeInHierarchy());
    EXPECT_FALSE(app.screens->splash->activeSelf());
    for (auto& l : log.Lines()) std::cerr << l.text << "\n";
}

}  // namespace
}  // namespace kavlo
