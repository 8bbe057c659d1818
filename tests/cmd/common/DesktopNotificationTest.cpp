// A push message with a title and a body on the desktop: the run's push messaging shows it as a
// desktop notification on the session bus (the test's own, with the test as the desktop), the
// app still gets the message, and the reader's click opens the story as a link would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/classes/ReaderProfile.h"
#include "app/managers/AppManager.h"
#include "app/managers/DynamicLinksManager.h"
#include "app/managers/EventsManager.h"
#include "app/managers/NotificationManager.h"
#include "cmd/common/PlatformRuntime.h"
#include "platform/log/Log.h"
#include "platform/push/PushPublisher.h"
#include "platform/push/PushSettings.h"
#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/services/LinuxAppServices.h"
#include "platform/tasks/TaskSystem.h"
#include "support/MosquittoBroker.h"
#include "support/SessionBus.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

TEST(DesktopNotification, APushWithATitleIsShownAndItsClickOpensTheStory) {
    test::SessionBus bus;
    if (!bus.Up()) {
        if (std::getenv("CI")) FAIL() << "dbus-daemon did not start";
        GTEST_SKIP() << "dbus-daemon did not start";
    }
    test::NotificationService desktop(bus.address);
    test::MosquittoBroker broker;
    KAVLO_START_BROKER(broker);
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = before ? before : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    struct Restore {
        std::string value;
        bool had;
        ~Restore() {
            had ? setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1)
                : unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    } restore{saved, before != nullptr};

    Configuration config;
    config.SetString("push.host", broker.host());
    config.SetDouble("push.port", broker.port());
    LogRecorder log;
    PlatformRuntime runtime(bus.dir / "data", config);
    runtime.Install();
    runtime.app().SetReachabilityOverride(true);
    Scene scene;
    scene.MakeActive();
    scene.SetContext(runtime.Context());
    HeadlessDriver driver(scene, runtime.tasks());
    scene.CreateObject("AppManager").AddComponent<AppManager>();
    scene.CreateObject("EventsManager").AddComponent<EventsManager>();
    scene.CreateObject("NotificationManager").AddComponent<NotificationManager>();
    scene.CreateObject("DynamicLinksManager").AddComponent<DynamicLinksManager>();
    scene.Load();
    auto runUntil = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            driver.Frame();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };
    ASSERT_TRUE(runUntil([&] {
        return !ReaderProfile::Of(scene.context()).Current().token.empty();
    })) << broker.LogText();

    PushPublisher publisher(PushSettings::FromConfiguration(config));
    PushMessage message{
        "kavlo-publish", {{"story", "gull-point"}}, "A new episode", "The Keeper's Log is out"};
    ASSERT_TRUE(publisher.Publish(std::nullopt, message).Ok());
    // The click (which the test's desktop makes at once) comes back as the story's link.
    ASSERT_TRUE(
        runUntil([&] { return log.Contains("Received dynamic link kavlo://story/gull-point"); }));
    EXPECT_EQ(NotificationManager::storyID, "gull-point") << "the app had the message too";
    ASSERT_EQ(desktop.Count(), 1u);
    EXPECT_EQ(desktop.shown[0],
              (std::pair<std::string, std::string>{"A new episode", "The Keeper's Log is out"}));

    // Without a title or body nothing is shown.
    ASSERT_TRUE(
        publisher.Publish(std::nullopt, PushMessage{"kavlo-publish", {{"story", "kittiwake"}}})
            .Ok());
    ASSERT_TRUE(runUntil([&] { return NotificationManager::storyID == "kittiwake"; }));
    EXPECT_EQ(desktop.Count(), 1u);
    driver.RunUntilIdle();
}

}  // namespace
}  // namespace kavlo
