#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <future>
#include <thread>

#include "platform/analytics/EventBatchJson.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/WireDocuments.h"
#include "platform/links/LinkComponentsJson.h"
#include "server/PgPool.h"
#include "server/PgTransaction.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

std::string Member(const std::string& json, const std::string& name) {
    const auto at = json.find("\"" + name + "\":\"");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    return json.substr(start, json.find('"', start) - start);
}

PgSettings Owner(const test::ServiceDatabase& db) {
    return {db.ownerUrl, "", std::chrono::seconds(5), std::chrono::milliseconds(30000)};
}

struct Answer {
    int status = 0;
    std::string body, retryAfter;
};

Answer Send(httplib::Client& http, const std::string& method, const std::string& path,
            const std::string& body = "", const std::string& secret = "") {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    if (!body.empty()) request.set_header("Content-Type", "application/json");
    if (!secret.empty()) request.set_header("Authorization", "Bearer " + secret);
    auto r = http.send(request);
    if (!r) return {};
    return {r->status, r->body, r->get_header_value("Retry-After")};
}

// Waits until a statement of the service's role waits for a lock (so the lock is what it meets).
void WaitForLockWaiter(const test::ServiceDatabase& db) {
    auto& pg = test::PostgresServer::Shared();
    for (int i = 0; i < 500; ++i) {
        if (pg.Execute("SELECT count(*) FROM pg_stat_activity WHERE usename = 'kavlo_service'"
                       " AND wait_event_type = 'Lock'",
                       db.database) != "0")
            return;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no statement of the service waited for the lock";
}

TEST(DatabaseFaults, AStatementTimeoutInAnyRouteLeavesTheNextRequestWorking) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    settings.databaseConnections = 1;  // every request on the same connection
    settings.database.statementTimeout = 300ms;
    KavloServer server(settings);
    httplib::Client http("127.0.0.1", server.port());
    ASSERT_TRUE(PostgresDocumentStore({db.ownerUrl})
                    .Set("stories/s1", DocumentMap{{"name", std::string("S")}})
                    .Ok());

    DynamicLinkComponents link;
    link.link = "https://kavlo.example/?story=s1";
    link.domainUriPrefix = "https://kavlo.link.example";
    const std::string linkBody = LinkComponentsJson::Write(link, {});
    const auto made = Send(http, "POST", "/v1/links", linkBody);
    ASSERT_EQ(made.status, 201) << made.body;
    const std::string code = Member(made.body, "shortLink").substr(27);
    const auto reader = Send(http, "POST", "/v1/readers");
    const std::string id = Member(reader.body, "id"), secret = Member(reader.body, "secret");
    ASSERT_EQ(Send(http, "PUT", "/v1/readers/" + id, R"({"n":1})", secret).status, 204);
    const std::string pairing =
        Member(Send(http, "POST", "/v1/readers/" + id + "/pairing", "", secret).body, "code");
    ASSERT_FALSE(pairing.empty());
    const std::string token = Member(Send(http, "POST", "/v1/events/tokens").body, "token");
    const std::string batch =
        EventBatchJson::Write("batch1", {AnalyticsEvent{Timestamp{1000, 0}, "i", "e", {}}});

    // Each request runs into a table another transaction holds, until its statement times out;
    // the same request once the table is free again succeeds. Where the route's first statement
    // succeeded before the one that timed out, the second run shows it was rolled back.
    struct Case {
        std::string what, table, method, path, body, secret;
        int then;
    };
    const std::vector<Case> cases = {
        {"a catalogue document", "kavlo_documents", "GET", "/v1/documents/stories/s1", "", "", 200},
        {"a catalogue collection", "kavlo_documents", "GET", "/v1/collections/stories", "", "",
         200},
        {"a new short link", "kavlo_documents", "POST", "/v1/links", linkBody, "", 201},
        {"a short link resolved", "kavlo_documents", "GET", "/v1/links/" + code, "", "", 200},
        {"a landing page", "kavlo_documents", "GET", "/" + code, "", "", 200},
        {"an event batch (claimed, then its events)", "analytics_events", "POST", "/v1/events",
         batch, token, 200},
        {"a new reader (reader, then secret)", "kavlo_reader_secrets", "POST", "/v1/readers", "",
         "", 201},
        {"a reader's document read", "kavlo_readers", "GET", "/v1/readers/" + id, "", secret, 200},
        {"a reader's document written", "kavlo_readers", "PUT", "/v1/readers/" + id, R"({"n":2})",
         secret, 204},
        {"a pairing code made", "kavlo_pairing_codes", "POST", "/v1/readers/" + id + "/pairing", "",
         secret, 201},
        {"a pairing code redeemed (code taken, then secret)", "kavlo_reader_secrets", "POST",
         "/v1/pairing", "{\"code\":\"" + pairing + "\"}", "", 200},
    };
    for (const Case& c : cases) {
        {
            PgConnection holder(Owner(db));
            PgTransaction held(holder);
            holder.Exec("LOCK TABLE " + c.table + " IN ACCESS EXCLUSIVE MODE");
            const Answer timedOut = Send(http, c.method, c.path, c.body, c.secret);
            EXPECT_EQ(timedOut.status, 503) << c.what << ": " << timedOut.body;
            EXPECT_EQ(timedOut.retryAfter, "1") << c.what;
        }
        const Answer next = Send(http, c.method, c.path, c.body, c.secret);
        EXPECT_EQ(next.status, c.then) << c.what << ": " << next.body;
        EXPECT_EQ(Send(http, "GET", "/healthz").status, 200) << "after " << c.what;
    }
    EXPECT_EQ(Send(http, "POST", "/v1/events", batch, token).body, "{\"stored\":0}")
        << "the batch was stored once";
    EXPECT_EQ(test::PostgresServer::Shared().Execute("SELECT count(*) FROM analytics_events",
                                                     db.database),
              "1")
        << "the timed-out batch left no claim behind, and the retry stored its event once";
}

TEST(DatabaseFaults, ThePoolLendsOnlyIdleQuietConnectionsAndWaitsBrieflyAtItsCap) {
    KAVLO_SERVICE_DATABASE(db);
    PgPool pool(Owner(db), 1, 100ms);
    std::string firstBackend;
    {
        auto lease = pool.Take();
        firstBackend = lease->Exec("SELECT pg_backend_pid()").Text(0, 0);
        lease->Exec("BEGIN");
        EXPECT_THROW(lease->Exec("SELECT 1/0"), PgError);  // the transaction is now aborted
    }
    {
        auto lease = pool.Take();
        EXPECT_EQ(lease->Exec("SELECT 1").Text(0, 0), "1") << "not handed on in its transaction";
        EXPECT_THROW(pool.Take(), PgPoolExhausted) << "one connection at most";
        firstBackend = lease->Exec("SELECT pg_backend_pid()").Text(0, 0);
    }
    EXPECT_EQ(pool.Open(), 1u);

    // A connection the server ended while it sat idle is replaced, not lent.
    test::PostgresServer::Shared().Execute("SELECT pg_terminate_backend(" + firstBackend + ")");
    for (int i = 0;
         i < 500 && test::PostgresServer::Shared().Execute(
                        "SELECT count(*) FROM pg_stat_activity WHERE pid = " + firstBackend) != "0";
         ++i)
        std::this_thread::sleep_for(10ms);
    {
        auto lease = pool.Take();
        EXPECT_NE(lease->Exec("SELECT pg_backend_pid()").Text(0, 0), firstBackend);
    }

    // A request that waits gets the connection as soon as it is returned.
    PgPool patient(Owner(db), 1, 10s);
    std::promise<void> taken, release;
    std::thread holder([&] {
        auto lease = patient.Take();
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    auto waiter = std::async(std::launch::async, [&] {
        auto lease = patient.Take();
        return lease->Exec("SELECT 2").Text(0, 0) == "2";
    });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(waiter.get());
    holder.join();
}

TEST(DatabaseFaults, AllConnectionsLentAnswers503WithRetryAfter) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    settings.databaseConnections = 1;
    settings.databaseWait = 50ms;
    KavloServer server(settings);
    httplib::Client http("127.0.0.1", server.port()), other("127.0.0.1", server.port());
    const auto reader = Send(http, "POST", "/v1/readers");
    const std::string id = Member(reader.body, "id"), secret = Member(reader.body, "secret");
    ASSERT_EQ(Send(http, "PUT", "/v1/readers/" + id, R"({"n":1})", secret).status, 204);

    PgConnection holder(Owner(db));
    auto held = std::make_unique<PgTransaction>(holder);
    holder.Exec("LOCK TABLE kavlo_readers IN ACCESS EXCLUSIVE MODE");
    auto slow = std::async(std::launch::async,
                           [&] { return Send(http, "GET", "/v1/readers/" + id, "", secret); });
    WaitForLockWaiter(db);
    const Answer busy = Send(other, "GET", "/healthz");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.retryAfter, "1");
    held.reset();
    EXPECT_EQ(slow.get().status, 200);
    EXPECT_EQ(Send(other, "GET", "/healthz").status, 200);
}

TEST(DatabaseFaults, NoRequestFailsOnceARestartedDatabaseIsBack) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    settings.databaseConnections = 4;
    KavloServer server(settings);
    ASSERT_TRUE(server.WaitReady(10s));
    ASSERT_TRUE(PostgresDocumentStore({db.ownerUrl})
                    .Set("stories/s1", DocumentMap{{"name", std::string("S")}})
                    .Ok());
    httplib::Client http("127.0.0.1", server.port());
    const auto reader = Send(http, "POST", "/v1/readers");
    const std::string id = Member(reader.body, "id"), secret = Member(reader.body, "secret");
    ASSERT_EQ(Send(http, "PUT", "/v1/readers/" + id, R"({"n":1})", secret).status, 204);

    // Every pooled connection in use once, so all of them sit idle when the database goes.
    std::vector<std::future<int>> burst;
    for (int i = 0; i < 8; ++i)
        burst.push_back(std::async(std::launch::async, [&] {
            httplib::Client c("127.0.0.1", server.port());
            return Send(c, "GET", "/v1/readers/" + id, "", secret).status;
        }));
    for (auto& f : burst) EXPECT_EQ(f.get(), 200);

    auto& pg = test::PostgresServer::Shared();
    pg.Halt();
    std::string why;
    ASSERT_TRUE(pg.Resume(why)) << why;

    std::vector<std::future<std::vector<int>>> clients;
    for (int n = 0; n < 4; ++n)
        clients.push_back(std::async(std::launch::async, [&] {
            httplib::Client c("127.0.0.1", server.port());
            std::vector<int> statuses;
            for (int i = 0; i < 10; ++i) {
                statuses.push_back(Send(c, "GET", "/healthz").status);
                statuses.push_back(Send(c, "GET", "/v1/readers/" + id, "", secret).status);
                statuses.push_back(
                    Send(c, "PUT", "/v1/readers/" + id, R"({"n":2})", secret).status);
                statuses.push_back(Send(c, "GET", "/v1/documents/stories/s1").status);
            }
            return statuses;
        }));
    for (auto& client : clients)
        for (int status : client.get()) EXPECT_TRUE(status == 200 || status == 204) << status;
}

std::string NameOf(const httplib::Result& r) {
    if (!r || r->status != 200) return "";
    return WireDocuments::ParseDocument(r->body, "stories").fields.At("name").AsText();
}

TEST(DatabaseFaults, AListenerWhoseBackendFallsSilentIsNoticedAndTheCacheRevalidated) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    settings.listenerHeartbeat = 500ms;
    KavloServer server(settings);
    ASSERT_TRUE(server.WaitReady(10s));
    PostgresDocumentStore owner({db.ownerUrl});
    ASSERT_TRUE(owner.Set("stories/s1", DocumentMap{{"name", std::string("Old")}}).Ok());
    httplib::Client http("127.0.0.1", server.port());
    ASSERT_EQ(NameOf(http.Get("/v1/documents/stories/s1")), "Old");
    ASSERT_EQ(NameOf(http.Get("/v1/documents/stories/s1")), "Old");  // now from the cache

    // The listener's backend stops, as a connection a NAT dropped looks: no error, no word.
    auto& pg = test::PostgresServer::Shared();
    const std::string pid = pg.Execute(
        "SELECT pid FROM pg_stat_activity WHERE application_name = 'kavlo-server listener'",
        db.database);
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(kill(std::stoi(pid), SIGSTOP), 0);
    ASSERT_TRUE(owner.Set("stories/s1", DocumentMap{{"name", std::string("New")}}).Ok());
    std::string name;
    const auto stopped = std::chrono::steady_clock::now();
    while (name != "New" && std::chrono::steady_clock::now() - stopped < 20s) {
        name = NameOf(http.Get("/v1/documents/stories/s1"));
        if (name != "New") std::this_thread::sleep_for(20ms);
    }
    const auto staleFor = std::chrono::steady_clock::now() - stopped;
    kill(std::stoi(pid), SIGCONT);
    EXPECT_EQ(name, "New");
    // Two heartbeats to notice, plus the time a new connection takes: a few seconds at most.
    RecordProperty(
        "staleMs",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(staleFor).count()));
    EXPECT_LT(staleFor, 10s);
    auto health = http.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_NE(health->body.find("\"cacheConfirmedMsAgo\":"), std::string::npos);
}

TEST(DatabaseFaults, WhileTheDatabaseIsAwayKeptDocumentsAreServedWithTheirAge) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    ASSERT_TRUE(server.WaitReady(10s));
    ASSERT_TRUE(PostgresDocumentStore({db.ownerUrl})
                    .Set("stories/s1", DocumentMap{{"name", std::string("Kept")}})
                    .Ok());
    httplib::Client http("127.0.0.1", server.port());
    ASSERT_EQ(NameOf(http.Get("/v1/documents/stories/s1")), "Kept");
    ASSERT_EQ(http.Get("/v1/collections/stories")->status, 200);

    auto& pg = test::PostgresServer::Shared();
    pg.Halt();
    for (const char* path : {"/v1/documents/stories/s1", "/v1/collections/stories"}) {
        auto r = http.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_TRUE(r->has_header("Age")) << path;
    }
    EXPECT_EQ(NameOf(http.Get("/v1/documents/stories/s1")), "Kept");
    for (const char* path : {"/v1/documents/stories/never-read", "/healthz"}) {
        auto r = http.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 503) << path;
        EXPECT_EQ(r->get_header_value("Retry-After"), "1") << path;
    }
    std::string why;
    ASSERT_TRUE(pg.Resume(why)) << why;
    auto back = http.Get("/v1/documents/stories/never-read");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 404);
}

}  // namespace
}  // namespace kavlo
