// The event log in PostgreSQL, on the test's own server: the same contract as the SQLite file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/analytics/EventLogAnalytics.h"
#include "platform/analytics/OpenEventLog.h"
#include "platform/analytics/PostgresEventLog.h"
#include "platform/analytics/SqliteEventLog.h"
#include "platform/log/Log.h"
#include "platform/services/Configuration.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using P = AnalyticsParameter;

// What the app logs, and the odd texts and numbers that must survive unchanged.
void LogTheEvents(AnalyticsService& analytics) {
    analytics.LogEvent("story_start", "abc", "start");
    analytics.LogEvent("story_progress", "abc", 0.5);
    analytics.LogEvent("episode_progress", "abc-1", static_cast<double>(0.1f));
    analytics.LogEvent("notification_open");
    analytics.LogEvent("notification_story", "x'); DROP TABLE analytics_events; --", "09:30:00");
    analytics.LogEvent("deeplink_story", "caf\xc3\xa9 %41", "start");
    analytics.LogEvent("story_progress", "big", 123456789.125e300);
    analytics.LogEvent("story_progress", "nan", std::numeric_limits<double>::quiet_NaN());
    analytics.LogEvent("story_start", "abc", "start");
}

const std::vector<std::pair<std::string, std::optional<P>>>& Expected() {
    static const std::vector<std::pair<std::string, std::optional<P>>> expected = {
        {"story_start", P{"abc", std::string("start")}},
        {"story_progress", P{"abc", 0.5}},
        {"episode_progress", P{"abc-1", 0.100000001490116119384765625}},
        {"notification_open", std::nullopt},
        {"notification_story", P{"x'); DROP TABLE analytics_events; --", std::string("09:30:00")}},
        {"deeplink_story", P{"caf\xc3\xa9 %41", std::string("start")}},
        {"story_progress", P{"big", 123456789.125e300}},
        {"story_progress", std::nullopt},  // NaN: compared apart
        {"story_start", P{"abc", std::string("start")}},
    };
    return expected;
}

class PostgresEventLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KAVLO_REQUIRE_POSTGRES();
        std::string why;
        url = test::PostgresServer::Shared().CreateDatabase("events", &why);
        ASSERT_FALSE(url.empty()) << why;
    }
    std::unique_ptr<EventLogAnalytics> Collecting(std::unique_ptr<EventLog> log,
                                                  const std::string& install) {
        EventLogAnalytics::Options options;
        options.collectionEnabled = true;
        return std::make_unique<EventLogAnalytics>(std::move(log), install, options);
    }
    std::string url;
};

TEST_F(PostgresEventLogTest, TheLogHoldsExactlyWhatWasLoggedInOrder) {
    const Timestamp before = Timestamp::Now();
    {
        auto analytics = Collecting(std::make_unique<PostgresEventLog>(url, ""), "install-a");
        LogTheEvents(*analytics);
    }  // stores what is still queued
    const Timestamp after = Timestamp::Now();

    PostgresEventLog log(url, "");
    std::vector<AnalyticsEvent> events;
    ASSERT_TRUE(log.ReadAll(events).Ok());
    const auto& expected = Expected();
    ASSERT_EQ(events.size(), expected.size());
    // Times keep microseconds: the stored time is the logged one cut to the microsecond.
    const Timestamp earliest{before.seconds, before.nanos / 1000 * 1000};
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].name, expected[i].first);
        EXPECT_EQ(events[i].installId, "install-a");
        EXPECT_LE(earliest, events[i].time);
        EXPECT_LE(events[i].time, after);
        if (i > 0) {
            EXPECT_LE(events[i - 1].time, events[i].time);
        }
        if (events[i].parameter && events[i].parameter->name == "nan") {
            EXPECT_TRUE(std::isnan(std::get<double>(events[i].parameter->value)));
        } else {
            EXPECT_EQ(events[i].parameter, expected[i].second);
        }
    }
    EXPECT_NE(std::get<double>(events[2].parameter->value), 0.1);
}

TEST_F(PostgresEventLogTest, BothBackendsSummariseTheSameEventsAlike) {
    test::TempDir dir;
    for (const char* install : {"install-a", "install-b"}) {
        auto postgres = Collecting(std::make_unique<PostgresEventLog>(url, ""), install);
        auto sqlite = Collecting(std::make_unique<SqliteEventLog>(dir / "analytics.db"), install);
        LogTheEvents(*postgres);
        LogTheEvents(*sqlite);
        if (std::string(install) == "install-b")
            postgres->LogEvent("story_complete", "abc", "complete");
        if (std::string(install) == "install-b")
            sqlite->LogEvent("story_complete", "abc", "complete");
    }
    EventSummary fromPostgres, fromSqlite;
    ASSERT_TRUE(PostgresEventLog(url, "").Summarize(fromPostgres).Ok());
    ASSERT_TRUE(SqliteEventLog(dir / "analytics.db").Summarize(fromSqlite).Ok());
    EXPECT_EQ(fromPostgres.installs, 2);
    EXPECT_EQ(fromPostgres.installs, fromSqlite.installs);
    ASSERT_EQ(fromPostgres.counts.size(), fromSqlite.counts.size());
    for (size_t i = 0; i < fromPostgres.counts.size(); ++i) {
        const auto& a = fromPostgres.counts[i];
        const auto& b = fromSqlite.counts[i];
        SCOPED_TRACE(a.eventName + " " + a.parameterName.value_or("(none)"));
        EXPECT_EQ(a.eventName, b.eventName);
        EXPECT_EQ(a.parameterName, b.parameterName);
        EXPECT_EQ(a.events, b.events);
        EXPECT_EQ(a.installs, b.installs);
    }
    const auto start =
        std::find_if(fromPostgres.counts.begin(), fromPostgres.counts.end(),
                     [](const EventCount& c) { return c.eventName == "story_start"; });
    ASSERT_NE(start, fromPostgres.counts.end());
    EXPECT_EQ(start->events, 4);
    EXPECT_EQ(start->installs, 2);
}

TEST_F(PostgresEventLogTest, TheConfigurationNamesTheServerAndThePasswordStaysOutOfEveryText) {
    auto& server = test::PostgresServer::Shared();
    // The URL without its password; the password from the environment.
    std::string bare = url;
    const std::string secret = ":" + server.password() + "@";
    ASSERT_NE(bare.find(secret), std::string::npos);
    bare.replace(bare.find(secret), secret.size(), "@");

    test::TempDir dir;
    Configuration config;
    config.SetString("analytics.url", bare);
    setenv("KAVLO_ANALYTICS_PASSWORD", server.password().c_str(), 1);
    auto log = OpenEventLog(config, dir.str());
    unsetenv("KAVLO_ANALYTICS_PASSWORD");
    EXPECT_EQ(log->Describe().find(server.password()), std::string::npos);
    {
        auto analytics = Collecting(std::move(log), "install-env");
        std::string why;
        EXPECT_TRUE(analytics->CheckAvailable(why)) << why;
        analytics->LogEvent("story_start", "abc", "start");
        ASSERT_TRUE(analytics->Flush());
    }
    std::vector<AnalyticsEvent> events;
    ASSERT_TRUE(PostgresEventLog(url, "").ReadAll(events).Ok());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].installId, "install-env");

    // A wrong password: unavailable, said without the password.
    LogRecorder lines;
    PostgresEventLog wrong(bare, "not-the-password");
    std::vector<AnalyticsEvent> none;
    const EventLogError error = wrong.ReadAll(none);
    EXPECT_EQ(error.code, EventLogErrorCode::Unavailable);
    EXPECT_EQ(error.message.find("not-the-password"), std::string::npos) << error.message;
    for (const auto& line : lines.Lines())
        EXPECT_EQ(line.text.find("not-the-password"), std::string::npos) << line.text;
}

}  // namespace
}  // namespace kavlo
