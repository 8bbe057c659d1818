/*
 * Checks what NotificationManager does with push tokens and messages, first by calling its
 * handlers directly and then through a real MQTT broker. PushScene provides a loaded scene with
 * the profile's AppManager and a wired token field. A token goes into the profile and the field; a
 * message may replace the pending story in the static storyID and logs an analytics event, which
 * the tests read back from the event log. Since storyID is static, its value is shared by the
 * tests and has to be set or cleared before it is relied on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ManagerPlatform.h"
#include "app/managers/AppManager.h"
#include "app/managers/NotificationManager.h"
#include "platform/push/MqttPushService.h"
#include "platform/push/PushPublisher.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "support/MosquittoBroker.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;
using test::ManagerPlatform;

// The app's managers that push messaging reaches: AppManager (the profile) and
// NotificationManager with a token field wired, in a loaded scene.
struct PushScene {
    AppManager* app = nullptr;
    NotificationManager* notifications = nullptr;
    InputField* tokenField = nullptr;

    explicit PushScene(ManagerPlatform& p) {
        Scene& scene = p.NewScene();
        app = &scene.CreateObject("AppManager").AddComponent<AppManager>();
        auto& field = scene.CreateObject("TokenField");
        tokenField = &field.AddComponent<InputField>();
        tokenField->textComponent = &scene.CreateObject("Text", &field).AddComponent<Text>();
        notifications =
            &scene.CreateObject("NotificationManager").AddComponent<NotificationManager>();
        // Wired before Load, so the field is there when the manager starts up.
        notifications->tokenField = tokenField;
        scene.Load();
    }
};

// The story id and parameter name of each stored event; time texts are only checked present.
std::vector<std::pair<std::string, std::string>> NamesOf(
    const std::vector<AnalyticsEvent>& events) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : events) {
        out.emplace_back(e.name, e.parameter ? e.parameter->name : "");
        // The story id is the parameter's name and its value is a time as text; std::get throws if
        // the value is a number, which fails the test.
        if (e.parameter) {
            EXPECT_FALSE(std::get<std::string>(e.parameter->value).empty());
        }
    }
    return out;
}

TEST(NotificationManager, AMessageNamingAStoryMakesItPendingAndEveryMessageLogsItsEvent) {
    ManagerPlatform p;
    PushScene s(p);
    EXPECT_EQ(NotificationManager::storyID, "") << "the creation step clears it";
    struct Case {
        std::string pendingBefore;
        std::map<std::string, std::string> data;
        std::string pendingAfter;
        std::pair<std::string, std::string> event;
    };
    // A non-empty "story" replaces the pending one; an empty or missing one, or another spelling
    // such as "Story", leaves it alone. The event then follows the resulting pending id: with
    // "old" pending and an empty story it is notification_story for "old", with nothing pending it
    // is notification_open without a parameter.
    const std::vector<Case> cases = {
        {"", {{"story", "abc"}}, "abc", {"notification_story", "abc"}},
        {"old", {{"story", "new"}, {"x", "1"}}, "new", {"notification_story", "new"}},
        {"old", {{"story", ""}}, "old", {"notification_story", "old"}},
        {"", {{"story", ""}}, "", {"notification_open", ""}},
        {"", {}, "", {"notification_open", ""}},
        {"", {{"Story", "abc"}}, "", {"notification_open", ""}},
        {"old", {{"title", "New episode"}}, "old", {"notification_story", "old"}},
    };
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& c : cases) {
        NotificationManager::storyID = c.pendingBefore;
        LogRecorder log;
        s.notifications->OnMessageReceived(PushMessage{"editor", c.data});
        EXPECT_EQ(NotificationManager::storyID, c.pendingAfter);
        EXPECT_EQ(log.Texts(LogLevel::Info),
                  std::vector<std::string>{"Received a new message from: editor"});
        expected.push_back(c.event);
    }
    EXPECT_EQ(NamesOf(p.Events()), expected);
}

TEST(NotificationManager, ANewTokenGoesIntoTheProfileAndTheFieldWithoutSaving) {
    ManagerPlatform p;
    PushScene s(p);
    const std::string token = "AbCdEfGh0123456789AbCdEfGh012345";
    LogRecorder log;
    s.notifications->OnTokenReceived(token);
    EXPECT_EQ(s.app->user().Current().token, token);
    EXPECT_EQ(s.tokenField->text(), token);
    EXPECT_EQ(s.tokenField->textComponent->text, token);
    EXPECT_FALSE(p.prefs->HasKey("userdata")) << "stored with the profile's next save only";
    // The log may show the first four characters of the token and no more.
    EXPECT_EQ(log.Texts(LogLevel::Info),
              std::vector<std::string>{"Received Registration Token: AbCd***"});
    EXPECT_FALSE(log.Contains(token));

    s.notifications->tokenField = nullptr;
    s.notifications->OnTokenReceived("second-token-0123456789");
    EXPECT_EQ(s.app->user().Current().token, "second-token-0123456789");
    EXPECT_EQ(s.tokenField->text(), token) << "no field wired: nothing shown";
}

// A push published to the test's own broker reaches the manager through the MQTT service.
TEST(NotificationManager, APushThroughTheBrokerSetsThePendingStoryAndLogsItsEvent) {
    test::MosquittoBroker broker;
    KAVLO_START_BROKER(broker);
    ManagerPlatform p;
    PushSettings settings;
    settings.host = broker.host();
    settings.port = broker.port();
    auto push = std::make_unique<MqttPushService>(settings, *p.prefs, p.tasks);
    p.services.push = push.get();
    PushScene s(p);

    auto runUntil = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        // Messages arrive over the network in real time, so frames alternate with short sleeps.
        // The condition is tested once more after the loop, so one met during the last frame still
        // counts.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            p.driver->Frame();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };
    ASSERT_TRUE(runUntil([&] { return s.app->user().Current().token == push->token(); }))
        << broker.LogText();
    EXPECT_EQ(s.tokenField->text(), push->token());

    PushPublisher publisher(settings);
    ASSERT_TRUE(
        publisher.Publish(push->token(), PushMessage{"kavlo-publish", {{"story", "abc"}}}).Ok());
    ASSERT_TRUE(runUntil([&] { return NotificationManager::storyID == "abc"; }));
    // To every reader, without a story: the pending one is named again.
    ASSERT_TRUE(
        publisher.Publish(std::nullopt, PushMessage{"kavlo-publish", {{"title", "Hi"}}}).Ok());
    // Events reach the log file through a separate writer, so each round flushes before it counts.
    ASSERT_TRUE(runUntil([&] { return p.analytics->Flush() && p.Events().size() >= 2; }));
    EXPECT_EQ(NamesOf(p.Events()),
              (std::vector<std::pair<std::string, std::string>>{{"notification_story", "abc"},
                                                                {"notification_story", "abc"}}));
    EXPECT_EQ(NotificationManager::storyID, "abc");

    // p outlives push, so its pointer is cleared before the service is destroyed; otherwise
    // tearing down the scene could reach a dead service.
    p.services.push = nullptr;
    push.reset();
}

}  // namespace
}  // namespace kavlo
