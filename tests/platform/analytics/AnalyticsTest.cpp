#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/analytics/EventLogAnalytics.h"
#include "platform/analytics/EventTime.h"
#include "platform/analytics/InstallId.h"
#include "platform/analytics/OpenEventLog.h"
#include "platform/analytics/SqliteEventLog.h"
#include "platform/analytics/StoryStats.h"
#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/random/SecureRandom.h"
#include "platform/services/Configuration.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

std::vector<AnalyticsEvent> ReadEvents(const std::filesystem::path& file) {
    SqliteEventLog log(file);
    std::vector<AnalyticsEvent> events;
    const auto error = log.ReadAll(events);
    EXPECT_TRUE(error.Ok()) << error.message;
    return events;
}

std::unique_ptr<EventLogAnalytics> Collecting(const std::filesystem::path& file,
                                              const std::string& installId = "install-a",
                                              EventLogAnalytics::Options options = {}) {
    options.collectionEnabled = true;
    return std::make_unique<EventLogAnalytics>(std::make_unique<SqliteEventLog>(file), installId,
                                               options);
}

// A forwarding log that can be made unavailable, or that refuses one event name, to see what
// the writer does when the log breaks.
class FaultyLog : public EventLog {
  public:
    explicit FaultyLog(std::filesystem::path file) : inner_(std::move(file)) {}
    EventLogError Append(const std::vector<AnalyticsEvent>& events) override {
        ++appendCalls;
        if (unavailable) return {EventLogErrorCode::Unavailable, "the disk is away"};
        for (const auto& e : events)
            if (e.name == refusedName) return {EventLogErrorCode::Rejected, "no " + e.name};
        return inner_.Append(events);
    }
    EventLogError ReadAll(std::vector<AnalyticsEvent>& events) override {
        return inner_.ReadAll(events);
    }
    EventLogError Summarize(EventSummary& summary) override { return inner_.Summarize(summary); }
    std::string Describe() const override { return inner_.Describe(); }

    std::atomic<bool> unavailable{false};
    std::atomic<int> appendCalls{0};
    std::string refusedName;

  private:
    SqliteEventLog inner_;
};

TEST(EventLogAnalytics, TheLogHoldsExactlyWhatWasLoggedInOrder) {
    test::TempDir dir;
    const auto file = dir / "analytics.db";
    const float tenth = 0.1f;
    const Timestamp before = Timestamp::Now();
    {
        auto analytics = Collecting(file);
        analytics->LogEvent("story_start", "abc", "start");
        analytics->LogEvent("story_progress", "abc", 0.5);
        analytics->LogEvent("episode_progress", "abc-1", static_cast<double>(tenth));
        analytics->LogEvent("notification_open");
        analytics->LogEvent("notification_story", "x'); DROP TABLE analytics_events; --",
                            "09:30:00");
        analytics->LogEvent("deeplink_story", "caf\xc3\xa9 %41", "start");
        analytics->LogEvent("story_progress", "", std::numeric_limits<double>::quiet_NaN());
        analytics->LogEvent("story_progress", "big", 123456789.125e300);
    }  // the destructor stores everything still queued
    const Timestamp after = Timestamp::Now();

    const auto events = ReadEvents(file);
    ASSERT_EQ(events.size(), 8u);
    using P = AnalyticsParameter;
    const std::vector<std::pair<std::string, std::optional<P>>> expected = {
        {"story_start", P{"abc", std::string("start")}},
        {"story_progress", P{"abc", 0.5}},
        {"episode_progress", P{"abc-1", 0.100000001490116119384765625}},
        {"notification_open", std::nullopt},
        {"notification_story", P{"x'); DROP TABLE analytics_events; --", std::string("09:30:00")}},
        {"deeplink_story", P{"caf\xc3\xa9 %41", std::string("start")}},
        {"story_progress", std::nullopt},  // NaN: compared below
        {"story_progress", P{"big", 123456789.125e300}},
    };
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].name, expected[i].first);
        EXPECT_EQ(events[i].installId, "install-a");
        EXPECT_LE(before, events[i].time);
        EXPECT_LE(events[i].time, after);
        if (i > 0) {
            EXPECT_LE(events[i - 1].time, events[i].time);
        }
        if (i == 6) {
            ASSERT_TRUE(events[i].parameter);
            EXPECT_EQ(events[i].parameter->name, "");
            EXPECT_TRUE(std::isnan(std::get<double>(events[i].parameter->value)));
        } else {
            EXPECT_EQ(events[i].parameter, expected[i].second);
        }
    }
    // The widened float is stored bit for bit, not as the decimal 0.1.
    EXPECT_NE(std::get<double>(events[2].parameter->value), 0.1);
}

// Events logged before the start-up's switch wait for it: stored, first and in order, when it
// switches collection on; dropped when it switches it off or never switches. Once off, events
// are dropped.
TEST(EventLogAnalytics, EventsBeforeTheFirstSwitchWaitForItAndEventsWhileOffAreDropped) {
    struct Case {
        const char* what;
        std::optional<bool> firstSwitch;
        std::vector<std::string> stored;
    };
    for (const Case& c :
         {Case{"switched on", true, {"early", "later", "during"}},
          Case{"switched off", false, {"during"}}, Case{"never switched", std::nullopt, {}}}) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto file = dir / "analytics.db";
        {
            EventLogAnalytics analytics(std::make_unique<SqliteEventLog>(file), "i");
            EXPECT_FALSE(analytics.AnalyticsCollectionEnabled()) << "off until the start-up says";
            analytics.LogEvent("story_start", "early", "start");
            analytics.LogEvent("episode_start", "later", "start");
            EXPECT_TRUE(analytics.Flush(std::chrono::seconds(10)));
            EXPECT_TRUE(ReadEvents(file).empty()) << "stored before collection was on";
            if (c.firstSwitch) {
                analytics.SetAnalyticsCollectionEnabled(*c.firstSwitch);
                analytics.SetAnalyticsCollectionEnabled(true);
                analytics.LogEvent("story_start", "during", "start");
                analytics.SetAnalyticsCollectionEnabled(false);
                analytics.LogEvent("story_start", "after", "start");
                analytics.SetAnalyticsCollectionEnabled(true);
            }
        }
        std::vector<std::string> stored;
        for (const auto& event : ReadEvents(file)) stored.push_back(event.parameter->name);
        EXPECT_EQ(stored, c.stored);
    }
}

TEST(EventLogAnalytics, NothingIsLostAtExitAndAppendsStayInOrder) {
    test::TempDir dir;
    const auto file = dir / "analytics.db";
    constexpr int n = 5000;
    {
        auto analytics = Collecting(file);
        for (int i = 0; i < n; ++i) analytics->LogEvent("story_progress", "s", double(i));
    }
    const auto events = ReadEvents(file);
    ASSERT_EQ(events.size(), size_t(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(std::get<double>(events[i].parameter->value), i);
}

TEST(EventLogAnalytics, AnUnavailableLogKeepsTheEventsQueuedUntilItIsBack) {
    test::TempDir dir;
    LogRecorder logLines;
    auto faulty = std::make_unique<FaultyLog>(dir / "analytics.db");
    FaultyLog& log = *faulty;
    log.unavailable = true;
    EventLogAnalytics::Options options;
    options.collectionEnabled = true;
    options.firstRetryPause = 5ms;
    options.longestRetryPause = 20ms;
    EventLogAnalytics analytics(std::move(faulty), "i", options);
    analytics.LogEvent("story_start", "a", "start");
    analytics.LogEvent("story_resume", "a", "resume");
    EXPECT_FALSE(analytics.Flush(150ms));
    EXPECT_GT(log.appendCalls.load(), 2) << "retried";
    EXPECT_EQ(logLines.Count(LogLevel::Error), 1u) << "one line for the outage, not one a try";

    log.unavailable = false;
    analytics.LogEvent("story_complete", "a", "complete");
    ASSERT_TRUE(analytics.Flush(5s));
    std::vector<AnalyticsEvent> events;
    ASSERT_TRUE(log.ReadAll(events).Ok());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "story_start");
    EXPECT_EQ(events[1].name, "story_resume");
    EXPECT_EQ(events[2].name, "story_complete");
    EXPECT_TRUE(logLines.Contains("Analytics events are stored again"));
}

TEST(EventLogAnalytics, AtExitAnUnavailableLogIsRetriedForTheGraceTimeThenTheLossIsLogged) {
    test::TempDir dir;
    LogRecorder logLines;
    {
        auto faulty = std::make_unique<FaultyLog>(dir / "analytics.db");
        faulty->unavailable = true;
        EventLogAnalytics::Options options;
        options.collectionEnabled = true;
        options.firstRetryPause = 5ms;
        options.shutdownGrace = 100ms;
        auto analytics = std::make_unique<EventLogAnalytics>(std::move(faulty), "i", options);
        for (int i = 0; i < 3; ++i) analytics->LogEvent("story_start", "a", "start");
        const auto start = std::chrono::steady_clock::now();
        analytics.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
    EXPECT_TRUE(logLines.Contains("3 analytics events could not be stored"));
}

TEST(EventLogAnalytics, ARefusedEventIsDroppedAndTheRestOfItsBatchIsKept) {
    test::TempDir dir;
    LogRecorder logLines;
    auto faulty = std::make_unique<FaultyLog>(dir / "analytics.db");
    faulty->refusedName = "poison";
    FaultyLog& log = *faulty;
    EventLogAnalytics::Options options;
    options.collectionEnabled = true;
    EventLogAnalytics analytics(std::move(faulty), "i", options);
    analytics.LogEvent("one");
    analytics.LogEvent("poison");
    analytics.LogEvent("three");
    ASSERT_TRUE(analytics.Flush());
    std::vector<AnalyticsEvent> events;
    ASSERT_TRUE(log.ReadAll(events).Ok());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "one");
    EXPECT_EQ(events[1].name, "three");
    EXPECT_TRUE(logLines.Contains("refused the event poison"));
}

TEST(EventLogAnalytics, TextsThatNoBackendCanKeepAreRefusedWithAnErrorLine) {
    test::TempDir dir;
    const auto file = dir / "analytics.db";
    LogRecorder logLines;
    {
        auto analytics = Collecting(file);
        analytics->LogEvent("story_start", std::string("a\0b", 3), "start");
        analytics->LogEvent("story_start", "a", "\xff\xfe");
        analytics->LogEvent("bad\xc0\x80");                               // overlong NUL
        analytics->LogEvent("x", "\xed\xa0\x80", 1.0);                    // a surrogate
        analytics->LogEvent("story_start", "\xf0\x9f\x93\x96", "start");  // a real emoji
    }
    EXPECT_EQ(logLines.Count(LogLevel::Error), 4u);
    const auto events = ReadEvents(file);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameter->name, "\xf0\x9f\x93\x96");
}

TEST(EventLogAnalytics, CheckAvailableNamesTheLogThatCannotBeOpened) {
    test::TempDir dir;
    std::ofstream(dir / "file") << "x";
    EventLogAnalytics broken(std::make_unique<SqliteEventLog>(dir / "file" / "analytics.db"), "i");
    std::string why;
    EXPECT_FALSE(broken.CheckAvailable(why));
    EXPECT_NE(why.find("sqlite:"), std::string::npos) << why;
    EventLogAnalytics fine(std::make_unique<SqliteEventLog>(dir / "analytics.db"), "i");
    EXPECT_TRUE(fine.CheckAvailable(why));
}

TEST(EventTime, TextFormRoundTrips) {
    const std::vector<std::pair<Timestamp, std::string>> cases = {
        {{0, 0}, "1970-01-01T00:00:00.000000000Z"},
        {{1714555800, 123456789}, "2024-05-01T09:30:00.123456789Z"},
        {{-1, 999999999}, "1969-12-31T23:59:59.999999999Z"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(FormatEventTime(time), text);
        EXPECT_EQ(ParseEventTime(text), time);
    }
    EXPECT_EQ(FormatEventTime({1714555800, 123456789}, 6), "2024-05-01T09:30:00.123456Z");
    EXPECT_EQ(ParseEventTime("2024-05-01T09:30:00Z"), (Timestamp{1714555800, 0}));
    for (const char* bad : {"", "2024-05-01", "2024-05-01T09:30:00", "2024-05-01T09:30:00.Z",
                            "2024-05-01T09:30:00.1Zx"})
        EXPECT_FALSE(ParseEventTime(bad)) << bad;
}

TEST(InstallId, MadeOnceAndKeptInThePreferences) {
    test::TempDir dir;
    std::string first;
    {
        FilePreferenceStore prefs(dir / "prefs.json");
        first = LoadOrCreateInstallId(prefs);
        EXPECT_EQ(first.size(), 24u);
        EXPECT_EQ(first.find_first_not_of(std::string(SecureRandom::Alphanumeric)),
                  std::string::npos);
        EXPECT_EQ(LoadOrCreateInstallId(prefs), first);
    }
    FilePreferenceStore again(dir / "prefs.json");
    EXPECT_EQ(LoadOrCreateInstallId(again), first);
    again.DeleteAll();
    EXPECT_NE(LoadOrCreateInstallId(again), first) << "erased preferences: a new install";
}

// Two readers and a stats run over what they logged.
class StoryStatsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto a = Collecting(dir.path() / "analytics.db", "reader-a");
        a->LogEvent("story_start", "s1", "start");
        a->LogEvent("episode_start", "s1-e1", "start");
        a->LogEvent("episode_progress", "s1-e1", 1.0);
        a->LogEvent("episode_complete", "s1-e1", "complete");
        a->LogEvent("story_progress", "s1", 0.5);
        a->LogEvent("story_resume", "s1", "resume");
        a->LogEvent("story_progress", "s1", 1.0);
        a->LogEvent("story_complete", "s1", "complete");
        a->LogEvent("notification_open");
        a->Flush();
        auto b = Collecting(dir.path() / "analytics.db", "reader-b");
        b->LogEvent("deeplink_story", "s2", "start");
        b->LogEvent("story_start", "s1", "start");
        b->LogEvent("story_start", "s2", "start");
        b->LogEvent("episode_start", "s2-e1", "start");
        b->LogEvent("episode_start", "lost-episode", "start");
        b->LogEvent("story_resume", "s1", "resume");
        b->LogEvent("story_resume", "s1", "resume");
        b->Flush();
        SqliteEventLog log(dir.path() / "analytics.db");
        ASSERT_TRUE(log.Summarize(summary).Ok());

        auto story = [](const std::string& id, std::vector<std::string> episodeIds) {
            ValueList entries;
            for (auto& e : episodeIds) entries.push_back(DocumentMap{{"id", e}, {"index", 1}});
            return DocumentSnapshot{true, id, "stories/" + id, DocumentMap{{"episodes", entries}}};
        };
        episodes = EpisodeStoriesFromCatalogue(
            {story("s1", {"s1-e1", "s1-e2"}), story("s2", {"s2-e1"}),
             DocumentSnapshot{true, "s3", "stories/s3", DocumentMap{{"episodes", "not a list"}}}});
    }

    test::TempDir dir;
    EventSummary summary;
    EpisodeStories episodes;
};

TEST_F(StoryStatsTest, CountsPerStoryAndSharesOfDistinctReaders) {
    const auto report = BuildStoryStats(summary, episodes);
    EXPECT_EQ(report.readers, 2);
    ASSERT_EQ(report.stories.size(), 2u);
    const StoryStats& s1 = report.stories[0];
    EXPECT_EQ(s1.storyId, "s1");
    EXPECT_EQ(s1.eventCounts, (std::map<std::string, int64_t>{{"story_start", 2},
                                                              {"story_resume", 3},
                                                              {"story_progress", 2},
                                                              {"story_complete", 1},
                                                              {"episode_start", 1},
                                                              {"episode_progress", 1},
                                                              {"episode_complete", 1}}));
    EXPECT_EQ(s1.startedReaders, 2);
    EXPECT_EQ(s1.resumedReaders, 2) << "three resumes by two readers";
    EXPECT_EQ(s1.completedReaders, 1);
    EXPECT_DOUBLE_EQ(report.ShareOfReaders(s1.completedReaders), 0.5);
    const StoryStats& s2 = report.stories[1];
    EXPECT_EQ(s2.eventCounts,
              (std::map<std::string, int64_t>{
                  {"deeplink_story", 1}, {"story_start", 1}, {"episode_start", 1}}));
    EXPECT_EQ(s2.startedReaders, 1);
    EXPECT_EQ(s2.completedReaders, 0);
    EXPECT_EQ(report.otherEvents,
              (std::map<std::string, int64_t>{{"notification_open", 1}, {"episode_start", 1}}));

    const std::string text = FormatStoryStats(report);
    EXPECT_NE(text.find("Readers: 2"), std::string::npos) << text;
    EXPECT_NE(text.find("completed by 1 readers (50.0%)"), std::string::npos) << text;
    EXPECT_NE(text.find("Events naming no story:"), std::string::npos) << text;
}

TEST_F(StoryStatsTest, OneStoryAloneAndAStoryNothingNames) {
    auto report = BuildStoryStats(summary, episodes, std::string("s2"));
    ASSERT_EQ(report.stories.size(), 1u);
    EXPECT_EQ(report.stories[0].storyId, "s2");
    EXPECT_EQ(report.stories[0].eventCounts.at("episode_start"), 1);
    EXPECT_TRUE(report.otherEvents.empty());
    report = BuildStoryStats(summary, episodes, std::string("nobody"));
    ASSERT_EQ(report.stories.size(), 1u);
    EXPECT_TRUE(report.stories[0].eventCounts.empty());
    EXPECT_NE(FormatStoryStats(report).find("started by   0 readers (0.0%)"), std::string::npos);
}

TEST(OpenEventLog, TheConfigurationPicksTheBackend) {
    test::TempDir dir;
    struct Case {
        std::string url;
        std::string describe;  // empty: throws
    };
    const std::vector<Case> cases = {
        {"", "sqlite:" + dir.str() + "/analytics.db"},
        {"sqlite:events.db", "sqlite:" + dir.str() + "/events.db"},
        {"sqlite:/var/x.db", "sqlite:/var/x.db"},
        {"postgresql://kavlo:s3cret@db.example:5433/kavlo",
         "postgresql://kavlo@db.example:5433/kavlo"},
        {"host=db.example user=kavlo password=s3cret dbname=k", "postgresql://kavlo@db.example/k"},
        {"mysql://kavlo:s3cret@db", ""},
        {"sqlite:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Configuration config;
        config.SetString("analytics.url", c.url);
        if (c.describe.empty()) {
            try {
                OpenEventLog(config, dir.str());
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
            }
            continue;
        }
        EXPECT_EQ(OpenEventLog(config, dir.str())->Describe(), c.describe);
    }
}

}  // namespace
}  // namespace kavlo
