#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/TypedJson.h"
#include "platform/docstore/WireDocuments.h"
#include "server/PgConnection.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

DocumentMap Story(const std::string& name, bool publish, int64_t seconds) {
    return DocumentMap{{"name", name}, {"publish", publish}, {"updateTime", Timestamp{seconds, 0}}};
}

// Members are destroyed in reverse order, so the client, the owner store and the server are gone
// before db. The database handle is copied in, which lets a test go on using its own db, as the
// one with two servers does.
struct Running {
    test::ServiceDatabase db;
    std::unique_ptr<KavloServer> server;
    std::unique_ptr<PostgresDocumentStore> owner;
    std::unique_ptr<httplib::Client> http;

    explicit Running(test::ServiceDatabase database) : db(std::move(database)) {
        owner = std::make_unique<PostgresDocumentStore>(PostgresStoreOptions{db.ownerUrl});
        server = std::make_unique<KavloServer>(db.Settings());
        // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(server->WaitReady(10s));
        http = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }
};

TEST(CatalogueService, DocumentsCarryTagsAndRevalidate) {
    KAVLO_SERVICE_DATABASE(db);
    Running run(db);
    ASSERT_TRUE(run.owner->Set("stories/s1", Story("First", true, 100)).Ok());

    auto first = run.http->Get("/v1/documents/stories/s1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    auto doc = WireDocuments::ParseDocument(first->body, "stories");
    EXPECT_EQ(doc.id, "s1");
    EXPECT_EQ(doc.fields.At("name").AsText(), "First");
    EXPECT_TRUE(doc.fields.At("updateTime").IsTimestamp());
    const std::string etag = first->get_header_value("ETag");
    EXPECT_EQ(etag.front(), '"');
    EXPECT_EQ(first->get_header_value("Cache-Control"), "public, max-age=60");

    // Sending the tag back unchanged must give 304 with no body, and the answer repeats the tag so
    // the client can keep using it.
    auto again = run.http->Get("/v1/documents/stories/s1", {{"If-None-Match", etag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    EXPECT_EQ(again->get_header_value("ETag"), etag);

    auto missing = run.http->Get("/v1/documents/stories/none");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST(CatalogueService, CollectionsAndTheEqualityQueryInStoreOrder) {
    KAVLO_SERVICE_DATABASE(db);
    Running run(db);
    ASSERT_TRUE(run.owner->Set("stories/b", Story("B", true, 200)).Ok());
    ASSERT_TRUE(run.owner->Set("stories/a", Story("A", false, 300)).Ok());
    ASSERT_TRUE(run.owner->Set("stories/c", Story("C", true, 100)).Ok());

    auto all = run.http->Get("/v1/collections/stories");
    ASSERT_TRUE(all);
    auto docs = WireDocuments::ParseList(all->body, "stories");
    ASSERT_EQ(docs.size(), 3u);
    // The writes went b, a, c with update times 200, 300, 100. Starting with b and then a matches
    // the order of writing, and neither the order of ids nor of times in either direction.
    EXPECT_EQ(docs[0].id, "b");
    EXPECT_EQ(docs[1].id, "a");

    // The value is typed JSON, so true is the boolean and matches b and c, while a has publish
    // false. The filter keeps the store order.
    auto published = run.http->Get("/v1/collections/stories?field=publish&equals=true");
    ASSERT_TRUE(published);
    EXPECT_EQ(published->status, 200) << published->body;
    docs = WireDocuments::ParseList(published->body, "stories");
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].id, "b");
    EXPECT_EQ(docs[1].id, "c");

    // A catalogue collection with no documents is an empty list with 200, not a 404.
    auto empty = run.http->Get("/v1/collections/home");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_TRUE(WireDocuments::ParseList(empty->body, "home").empty());
}

TEST(CatalogueService, APublishReachesEveryInstancesCache) {
    KAVLO_SERVICE_DATABASE(db);
    Running one(db);
    KavloServer second(db.Settings());
    ASSERT_TRUE(second.WaitReady(10s));
    httplib::Client secondHttp("127.0.0.1", second.port());
    ASSERT_TRUE(one.owner->Set("stories/s1", Story("Old", true, 1)).Ok());

    // Reading once through each server puts the old document in both caches. Without this the
    // later reads could find the new name without any entry having been dropped.
    for (auto* client : {one.http.get(), &secondHttp}) {
        auto r = client->Get("/v1/documents/stories/s1");
        ASSERT_TRUE(r);
        EXPECT_EQ(WireDocuments::ParseDocument(r->body, "stories").fields.At("name").AsText(),
                  "Old");
    }
    ASSERT_TRUE(one.owner->Set("stories/s1", Story("New", true, 2)).Ok());
    for (auto* client : {one.http.get(), &secondHttp}) {
        std::string name;
        // The news of a write arrives at some later moment, so each server gets up to 100 tries 50
        // ms apart, about 5 seconds, and the loop ends at the first new name.
        for (int i = 0; i < 100 && name != "New"; ++i) {
            auto r = client->Get("/v1/documents/stories/s1");
            ASSERT_TRUE(r);
            name = WireDocuments::ParseDocument(r->body, "stories").fields.At("name").AsText();
            if (name != "New") std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(name, "New");
    }
    auto metrics = one.http->Get("/metrics");
    ASSERT_TRUE(metrics);
    // The owner wrote twice, Old and then New, and the first server's drop counter stands at 2.
    EXPECT_NE(metrics->body.find("kavlo_cache_drops_total 2"), std::string::npos) << metrics->body;
}

TEST(CatalogueService, HealthAndMetrics) {
    KAVLO_SERVICE_DATABASE(db);
    Running run(db);
    auto health = run.http->Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body.rfind(
                  "{\"status\":\"ok\",\"cacheListening\":true,\"cacheConfirmedMsAgo\":", 0),
              0u)
        << health->body;
    run.http->Get("/v1/documents/stories/x");
    run.http->Get("/v1/documents/stories/x");
    run.http->Post("/v1/readers", "", "application/json");
    auto metrics = run.http->Get("/metrics");
    ASSERT_TRUE(metrics);
    for (const char* line :
         {"kavlo_cache_hits_total 1", "kavlo_cache_misses_total 1",
          "kavlo_requests_total{route=\"catalogue\",status=\"4xx\"} 2",
          "kavlo_request_seconds_count{route=\"catalogue\"} 2", "kavlo_database_errors_total 0",
          "kavlo_requests_total{route=\"readers\",status=\"2xx\"} 1"})
        EXPECT_NE(metrics->body.find(line), std::string::npos) << line << "\n" << metrics->body;
}

TEST(CatalogueService, TheServicesRoleReadsAndAddsLinksOnly) {
    KAVLO_SERVICE_DATABASE(db);
    ASSERT_TRUE(PostgresDocumentStore({db.ownerUrl}).Set("stories/s1", Story("S", true, 1)).Ok());
    PgConnection service({db.serviceUrl, db.servicePassword});
    EXPECT_EQ(service.Exec("SELECT count(*) FROM kavlo_documents").Text(0, 0), "1");
    // The role may neither change nor remove documents, may not add one to stories, and may not
    // even read the events it is allowed to add.
    const std::vector<std::string> refused = {
        "UPDATE kavlo_documents SET body = '{}'",
        "DELETE FROM kavlo_documents",
        "INSERT INTO kavlo_documents (collection, id, body) VALUES ('stories', 'x', '{}')",
        "DELETE FROM analytics_events",
        "SELECT count(*) FROM analytics_events",
        "CREATE TABLE mine (x int)",
        "TRUNCATE kavlo_documents",
    };
    for (const auto& sql : refused) {
        try {
            service.Exec(sql);
            ADD_FAILURE() << "allowed: " << sql;
        } catch (const PgError& e) {
            // Asking for the permission error in particular keeps a mistake in the SQL from
            // passing as a refusal.
            EXPECT_TRUE(e.PermissionDenied()) << sql << ": " << e.what();
        }
    }
    // The same INSERT was refused for stories above, so the permission depends on the collection
    // of the row and not on the table alone.
    EXPECT_NO_THROW(service.Exec(
        "INSERT INTO kavlo_documents (collection, id, body) VALUES ('links', 'abc', '{}')"));
    EXPECT_NO_THROW(service.Exec(
        "INSERT INTO analytics_events (time, install_id, event_name) VALUES (now(), 'i', 'e')"));
}

}  // namespace
}  // namespace kavlo
