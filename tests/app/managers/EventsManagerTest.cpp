#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <locale>

#include "ManagerPlatform.h"
#include "app/managers/AppManager.h"
#include "app/managers/EventsManager.h"
#include "platform/docstore/SqliteDocumentStore.h"

namespace kavlo {
namespace {

using test::Event;
using test::LoggedEvent;
using test::ManagerPlatform;

// All calls run first and the log is read once afterwards, so a missing, doubled or reordered
// event shows up in a single comparison.
TEST(EventsManager, EachOperationStoresItsOneEventInTheEventLog) {
    ManagerPlatform p;
    EventsManager& events = *EventsManager::Instance();
    const float tenth = 0.1f;
    struct Case {
        std::function<void()> call;
        LoggedEvent expected;
    };
    const std::vector<Case> cases = {
        {[&] { events.StoryStarted("abc"); }, Event("story_start", "abc", "start")},
        {[&] { events.StoryResume("abc"); }, Event("story_resume", "abc", "resume")},
        {[&] { events.StoryProgress("abc", 0.5f); }, Event("story_progress", "abc", 0.5)},
        // The 32-bit fraction widened exactly: not the decimal 0.1.
        {[&] { events.StoryProgress("abc", tenth); },
         Event("story_progress", "abc", static_cast<double>(tenth))},
        {[&] { events.StoryComplete("abc"); }, Event("story_complete", "abc", "complete")},
        {[&] { events.EpisodeStarted("abc-1"); }, Event("episode_start", "abc-1", "start")},
        {[&] { events.EpisodeResume("abc-1"); }, Event("episode_resume", "abc-1", "resume")},
        {[&] { events.EpisodeProgress("abc-1", 0.75f); }, Event("episode_progress", "abc-1", 0.75)},
        {[&] { events.EpisodeComplete("abc-1"); }, Event("episode_complete", "abc-1", "complete")},
        {[&] { events.NotificationOpen(""); }, Event("notification_open")},
        {[&] { events.DeeplinkStory("abc"); }, Event("deeplink_story", "abc", "start")},
        // Identifiers are parameter names as they come: no trimming, no escaping.
        {[&] { events.StoryStarted(" caf\xc3\xa9 %41'; --"); },
         Event("story_start", " caf\xc3\xa9 %41'; --", "start")},
    };
    std::vector<LoggedEvent> expected;
    for (const auto& c : cases) {
        c.call();
        expected.push_back(c.expected);
    }
    const auto stored = p.Events();
    EXPECT_EQ(test::WithoutTime(stored), expected) << "one event per call, in order";
    // Guards the fixed index below, which would otherwise read past the end of a shorter list.
    ASSERT_EQ(stored.size(), cases.size());
    // Index 3 is the 0.1f case. Widened to double it is about 0.1000000015, which differs from the
    // double 0.1; equality would mean the value had been rounded through decimal text.
    EXPECT_NE(std::get<double>(stored[3].parameter->value), 0.1);
    for (const auto& e : stored) EXPECT_EQ(e.installId, "install-test");
}

TEST(EventsManager, ANotificationForAStoryCarriesTheLocalTimeOfDayAsItsValue) {
    ManagerPlatform p;
    // The clock may tick during the call. If it turns from 13:05:09 to 13:05:10, either text is
    // right, so the stored value is compared with the times on both sides.
    const auto before = std::chrono::system_clock::now();
    EventsManager::Instance()->NotificationOpen("abc");
    const auto after = std::chrono::system_clock::now();
    const auto stored = p.Events();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "notification_story");
    // The parameter is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(stored[0].parameter);
    EXPECT_EQ(stored[0].parameter->name, "abc");
    const std::string value = std::get<std::string>(stored[0].parameter->value);
    EXPECT_TRUE(value == EventsManager::LongTimeText(before) ||
                value == EventsManager::LongTimeText(after))
        << value;
}

TEST(EventsManager, TheLongTimeTextIsTheLocaleTimeOfDayInTheLocalZone) {
    // Under the classic locales the long time is hours, minutes and seconds on the 24-hour
    // clock; other locales have forms of their own.
    std::string name = "C";
    // The constructor throws when the environment names a locale the system lacks. The name then
    // stays "C" and the test goes on.
    try {
        name = std::locale("").name();
    } catch (const std::exception&) {
    }
    if (name != "C" && name != "POSIX" && name != "C.UTF-8" && name != "C.utf8")
        GTEST_SKIP() << "the environment names the locale " << name;
    setenv("TZ", "UTC", 1);
    tzset();
    // 47,109 seconds after the epoch, which is 13:05:09 in UTC. Five and a half hours further east
    // the same instant reads 18:35:09.
    const auto when = std::chrono::system_clock::from_time_t(13 * 3600 + 5 * 60 + 9);
    EXPECT_EQ(EventsManager::LongTimeText(when), "13:05:09");
    setenv("TZ", "XST-5:30", 1);  // five and a half hours east of UTC
    // The C library takes up a changed TZ reliably only after this call, so it follows each
    // change.
    tzset();
    EXPECT_EQ(EventsManager::LongTimeText(when), "18:35:09");
    // Removing the variable puts the process back on the system's default zone for the tests that
    // follow.
    unsetenv("TZ");
    tzset();
}

// Collection starts off; the services' check on AppManager's first frame switches it on once
// the document store and the event log answer (storing what was logged before), and leaves it
// off otherwise.
TEST(EventsManager, TheServicesCheckSwitchesCollectionOnWhenEveryServiceAnswers) {
    for (const bool logAnswers : {true, false}) {
        SCOPED_TRACE(logAnswers ? "the event log answers" : "the event log cannot be opened");
        ManagerPlatform p(/*collecting=*/false);
        if (!logAnswers) {
            std::ofstream(p.dir / "a-file") << "x";  // a file where the log's folder should be
            p.analytics = std::make_unique<EventLogAnalytics>(
                std::make_unique<SqliteEventLog>(p.dir / "a-file" / "analytics.db"), "i");
            p.services.analytics = p.analytics.get();
        }
        SqliteDocumentStore store(SqliteStoreOptions{p.dir / "data" / "catalogue.sqlite"});
        p.services.documents = &store;
        Scene& scene = p.NewScene();
        scene.CreateObject("AppManager").AddComponent<AppManager>();
        scene.Load();
        EventsManager::Instance()->StoryStarted("before");
        LogRecorder log;
        ASSERT_TRUE(p.driver->RunUntilIdle());
        EXPECT_EQ(p.analytics->AnalyticsCollectionEnabled(), logAnswers);
        const auto errors = log.Texts(LogLevel::Error);
        if (logAnswers) {
            EXPECT_TRUE(errors.empty());
        } else {
            // The status, then what the event log lacks.
            ASSERT_EQ(errors.size(), 2u);
            EXPECT_EQ(errors[0], "Could not resolve all Firebase dependencies: UnavailableOther");
            EXPECT_NE(errors[1].find("cannot open the event log: unable to open database file"),
                      std::string::npos)
                << errors[1];
        }
        EventsManager::Instance()->StoryStarted("after");
        if (logAnswers) {
            // What was logged before the check waited for it.
            EXPECT_EQ(test::WithoutTime(p.Events()),
                      (std::vector<LoggedEvent>{Event("story_start", "before", "start"),
                                                Event("story_start", "after", "start")}));
        }
        p.services.documents = nullptr;
    }
}

}  // namespace
}  // namespace kavlo
