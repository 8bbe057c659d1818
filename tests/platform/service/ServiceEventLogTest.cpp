/*
 * Follows analytics events from ServiceEventLog's queue on disk, through the service, into
 * PostgreSQL. Append puts events in the queue, WaitSent tells whether they have all left it in the
 * given time, and the tests then read the table directly as the owner. Further tests post one
 * batch twice by hand and write with PostgresEventLog under the restricted service role.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>

#include "platform/analytics/EventBatchJson.h"
#include "platform/analytics/PostgresEventLog.h"
#include "platform/analytics/ServiceEventLog.h"
#include "platform/net/ServiceClient.h"
#include "support/ServiceFixture.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

// The batch size of 3 makes the tests with four or five events need more than one batch, and the
// short pauses let a failed send be tried again within the test's waiting time. The queue file
// lies in dir, so a second queue on the same dir takes over the events left there.
std::unique_ptr<ServiceEventLog> Queue(int port, const test::TempDir& dir) {
    ServiceClient::Options client;
    client.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    client.connectTimeout = 1000ms;
    ServiceEventLog::Options options;
    options.batchSize = 3;
    options.firstRetryPause = 50ms;
    options.longestRetryPause = 200ms;
    return std::make_unique<ServiceEventLog>(std::make_unique<ServiceClient>(client),
                                             dir / "event-queue.db", options);
}

// Every event has the same time and install id, so order cannot be recovered from the time. The
// nanoseconds are finer than the database keeps.
AnalyticsEvent Event(const std::string& name, std::optional<AnalyticsParameter> parameter = {}) {
    return {Timestamp{1766620306, 123456789}, "install-1", name, std::move(parameter)};
}

// Reads as the owner and past the service, so it shows what was really stored, not what the queue
// believes.
std::vector<AnalyticsEvent> Stored(const test::ServiceDatabase& db) {
    PostgresEventLog log(db.ownerUrl, "");
    std::vector<AnalyticsEvent> events;
    EXPECT_TRUE(log.ReadAll(events).Ok());
    return events;
}

TEST(ServiceEventLog, EventsArriveExactlyAndInOrder) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    test::TempDir dir;
    auto queue = Queue(server.port(), dir);
    // Values that a text format easily damages: 0.1f widened to double, which is not the double
    // 0.1, a NaN, a name with a two-byte UTF-8 letter, and an event with no parameter.
    const std::vector<AnalyticsEvent> sent = {
        Event("story_start", AnalyticsParameter{"abc", std::string("start")}),
        Event("story_progress", AnalyticsParameter{"abc", static_cast<double>(0.1f)}),
        Event("notification_open"),
        Event("episode_progress", AnalyticsParameter{"e1", std::nan("")}),
        Event("deeplink_story", AnalyticsParameter{"caf\xc3\xa9", std::string("start")}),
    };
    ASSERT_TRUE(queue->Append(sent).Ok());
    ASSERT_TRUE(queue->WaitSent(10s));
    auto stored = Stored(db);
    ASSERT_EQ(stored.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(stored[i].name, sent[i].name);
        EXPECT_EQ(stored[i].installId, "install-1");
        // The time is cut to whole microseconds: 123456789 nanoseconds come back as 123456000.
        EXPECT_EQ(stored[i].time, (Timestamp{1766620306, 123456000})) << i;
        ASSERT_EQ(stored[i].parameter.has_value(), sent[i].parameter.has_value()) << i;
    }
    EXPECT_EQ(std::get<double>(stored[1].parameter->value), static_cast<double>(0.1f));
    // NaN is not equal to itself, so an equality check would fail even on a correct value.
    EXPECT_TRUE(std::isnan(std::get<double>(stored[3].parameter->value)));
    EXPECT_EQ(stored[4].parameter->name, "caf\xc3\xa9");
}

TEST(ServiceEventLog, EventsLoggedOfflineAreSentAfterARestart) {
    KAVLO_SERVICE_DATABASE(db);
    test::TempDir dir;
    int port = 0;
    {
        // Started just to learn a port. It stops at the end of the block, which leaves the port
        // with no listener.
        KavloServer probe(db.Settings());
        port = probe.port();
    }
    {
        auto queue = Queue(port, dir);  // nothing listens there now
        ASSERT_TRUE(queue->Append({Event("a"), Event("b"), Event("c"), Event("d")}).Ok());
        // False means that events are still unsent after 300ms. Failed sends must not drop them,
        // so all four are still in the queue.
        EXPECT_FALSE(queue->WaitSent(300ms));
        std::vector<AnalyticsEvent> waiting;
        ASSERT_TRUE(queue->ReadAll(waiting).Ok());
        EXPECT_EQ(waiting.size(), 4u);
    }  // the app ends with its events queued
    auto settings = db.Settings();
    // Puts the server on the port the first queue tried.
    settings.http.port = port;
    KavloServer server(settings);
    auto queue = Queue(port, dir);
    // "e" joins the four events left on disk and must arrive after them.
    ASSERT_TRUE(queue->Append({Event("e")}).Ok());
    ASSERT_TRUE(queue->WaitSent(10s));
    std::vector<std::string> names;
    for (const auto& e : Stored(db)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(ServiceEventLog, ABatchSentTwiceIsStoredOnce) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    httplib::Client http("127.0.0.1", server.port());
    // The batch carries its own id, "batch1". Both posts send the same text, which lets the
    // service recognise the second.
    const std::string batch = EventBatchJson::Write("batch1", {Event("a"), Event("b")});
    auto issued = http.Post("/v1/events/tokens", "", "application/json");
    ASSERT_TRUE(issued && issued->status == 201);
    // The token is cut out by position, 40 characters from offset 10, so a change in the layout of
    // that answer breaks this line.
    const httplib::Headers auth = {{"Authorization", "Bearer " + issued->body.substr(10, 40)}};
    auto first = http.Post("/v1/events", auth, batch, "application/json");
    auto again = http.Post("/v1/events", auth, batch, "application/json");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->body, "{\"stored\":2}");
    // A repeat is a success that stores 0 events, so a sender that lost the first answer can send
    // again without doubling anything.
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, "{\"stored\":0}");
    EXPECT_EQ(Stored(db).size(), 2u);
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

// The event log straight on PostgreSQL under a role that may only add events: it needs no
// right to create the table once the owner made it, and says plainly what is missing when not.
TEST(PostgresEventLogRights, AppendsWithInsertOnlyAndNamesWhatIsMissing) {
    KAVLO_SERVICE_DATABASE(db);
    PostgresEventLog service(db.serviceUrl, db.servicePassword);
    EXPECT_TRUE(service.Append({Event("a")}).Ok());
    EXPECT_EQ(Stored(db).size(), 1u);

    std::string why;
    // A fresh database in which the owner has not made the events table.
    const std::string bare = test::PostgresServer::Shared().CreateDatabase("bare", &why);
    ASSERT_FALSE(bare.empty()) << why;
    // Takes the text between the last slash and the '?': ".../bare?x=y" gives "bare". It relies on
    // no slash following the '?'.
    const std::string name = bare.substr(bare.rfind('/') + 1, bare.find('?') - bare.rfind('/') - 1);
    PostgresEventLog lacking("postgresql://kavlo_service@127.0.0.1:" +
                                 std::to_string(test::PostgresServer::Shared().port()) + "/" + name,
                             db.servicePassword);
    const EventLogError error = lacking.Append({Event("a")});
    EXPECT_FALSE(error.Ok());
    EXPECT_NE(error.message.find("analytics_events is missing and this role may not create it"),
              std::string::npos)
        << error.message;
}

}  // namespace
}  // namespace kavlo
