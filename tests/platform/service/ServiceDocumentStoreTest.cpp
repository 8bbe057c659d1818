/*
 * Checks that ServiceDocumentStore, reading through a running KavloServer, gives what a direct
 * read of the database gives. Each test seeds the database as its owner, starts the server on it
 * and puts a store with its own folder in front. The folder carries answers from one store to the
 * next, which is how the offline test reads a catalogue after the server has gone. Searches,
 * refused paths and refused writes go the same way, and the owner's connection shows what the
 * database really holds.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/ServiceDocumentStore.h"
#include "platform/log/Log.h"
#include "platform/net/ServiceClient.h"
#include "support/ServiceFixture.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

// Two calls with the same dir give two stores over one "kept" folder, so the second can answer
// from what the first one saved.
std::unique_ptr<ServiceDocumentStore> Through(int port, const test::TempDir& dir) {
    ServiceClient::Options options;
    options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    options.connectTimeout = 2000ms;
    return std::make_unique<ServiceDocumentStore>(std::make_unique<ServiceClient>(options),
                                                  dir / "kept");
}

// The starting data, written straight to the database and not through the service. s1 is published
// and s2 is not, so a query for publish = true must give exactly one story.
struct Catalogue {
    test::ServiceDatabase db;
    PostgresDocumentStore owner;
    // Members are built in the order they are declared, so db has to stay above owner, whose
    // options read db.ownerUrl.
    explicit Catalogue(test::ServiceDatabase database)
        : db(std::move(database)), owner(PostgresStoreOptions{db.ownerUrl}) {
        EXPECT_TRUE(
            owner.Set("settings/app_settings", DocumentMap{{"weblink", "https://w.example/"}})
                .Ok());
        EXPECT_TRUE(owner
                        .Set("stories/s1", DocumentMap{{"name", "One"},
                                                       {"publish", true},
                                                       {"updateTime", Timestamp{5, 7}}})
                        .Ok());
        EXPECT_TRUE(owner.Set("stories/s2", DocumentMap{{"name", "Two"}, {"publish", false}}).Ok());
    }
};

TEST(ServiceDocumentStore, ReadsTheCatalogueLikeTheStoreItself) {
    KAVLO_SERVICE_DATABASE(db);
    Catalogue catalogue(db);
    KavloServer server(db.Settings());
    ASSERT_TRUE(server.WaitReady(10s));
    test::TempDir dir;
    auto store = Through(server.port(), dir);

    // The leading slash is accepted but not kept: the path comes back below as "stories/s1".
    auto doc = store->Get("/stories/s1");
    ASSERT_TRUE(doc.Ok()) << doc.error.message;
    EXPECT_TRUE(doc.value.exists);
    EXPECT_EQ(doc.value.id, "s1");
    EXPECT_EQ(doc.value.path, "stories/s1");
    // Compares with a direct read, so the text, the bool and the timestamp {5, 7} must all survive
    // the trip through the service.
    EXPECT_TRUE(doc.value.fields.SameContent(catalogue.owner.Get("stories/s1").value.fields));

    // An absent document is a successful read with exists false, not an error. Callers have to
    // look at both.
    auto missing = store->Get("stories/none");
    ASSERT_TRUE(missing.Ok());
    EXPECT_FALSE(missing.value.exists);

    auto all = store->List("stories");
    ASSERT_TRUE(all.Ok());
    ASSERT_EQ(all.value.size(), 2u);
    EXPECT_EQ(all.value[1].fields.At("name").AsText(), "Two");

    auto published = store->Query("stories", "publish", Value(true));
    ASSERT_TRUE(published.Ok()) << published.error.message;
    ASSERT_EQ(published.value.size(), 1u);
    EXPECT_EQ(published.value[0].id, "s1");

    EXPECT_EQ(store->Get("stories/../x").error.code, StoreErrorCode::InvalidPath);
    // The service refuses the write with 403, and the owner's read below proves that the name is
    // still "One".
    auto write = store->Set("stories/s1", DocumentMap{{"name", "Mine"}});
    EXPECT_EQ(write.status, TaskStatus::Faulted);
    EXPECT_NE(write.error.message.find("403"), std::string::npos) << write.error.message;
    EXPECT_EQ(catalogue.owner.Get("stories/s1").value.fields.At("name").AsText(), "One");
}

TEST(ServiceDocumentStore, RevalidatesWhatItKeptAndOpensWithItOffline) {
    KAVLO_SERVICE_DATABASE(db);
    Catalogue catalogue(db);
    test::TempDir dir;
    // Kept outside the block so that the second store asks the same address after the server has
    // stopped.
    int port = 0;
    {
        KavloServer server(db.Settings());
        ASSERT_TRUE(server.WaitReady(10s));
        port = server.port();
        auto store = Through(port, dir);
        ASSERT_TRUE(store->Get("settings/app_settings").Ok());
        ASSERT_TRUE(store->Query("stories", "publish", Value(true)).Ok());
        // Asked again: the kept tag is sent and the service answers 304.
        auto again = store->Query("stories", "publish", Value(true));
        ASSERT_TRUE(again.Ok());
        EXPECT_EQ(again.value.size(), 1u);
        httplib::Client http("127.0.0.1", port);
        auto metrics = http.Get("/metrics");
        ASSERT_TRUE(metrics);
        // The folder started empty, so the first Get and the first Query had no tag to send. The
        // repeated Query alone ends in 304, which makes the count exactly 1.
        EXPECT_NE(metrics->body.find("kavlo_requests_total{route=\"catalogue\",status=\"3xx\"} 1"),
                  std::string::npos)
            << metrics->body;
    }
    // The service is gone: a new run of the app reads what was kept and says so.
    LogRecorder log;
    auto store = Through(port, dir);
    std::string why;
    // A store that has kept answers counts as available even though its service is down; otherwise
    // the app could not open offline.
    EXPECT_TRUE(store->CheckAvailable(why));
    auto settings = store->Get("settings/app_settings");
    ASSERT_TRUE(settings.Ok()) << settings.error.message;
    EXPECT_EQ(settings.value.fields.At("weblink").AsText(), "https://w.example/");
    auto published = store->Query("stories", "publish", Value(true));
    ASSERT_TRUE(published.Ok());
    EXPECT_EQ(published.value.size(), 1u);
    EXPECT_TRUE(store->Offline());
    // Both reads above fell back to the kept copy, yet the notice must be logged once, not once
    // per read. Each comparison adds 1 when the line begins with the notice.
    int offlineLines = 0;
    for (const auto& line : log.Texts(LogLevel::Info))
        offlineLines +=
            line.find("The catalogue service cannot be reached: showing the catalogue kept") == 0;
    EXPECT_EQ(offlineLines, 1);

    // s2 exists but was not asked for while the service ran, and the kept query held s1 alone. The
    // store must report Unavailable here, since calling it missing would be a false answer.
    auto never = store->Get("stories/s2");
    EXPECT_EQ(never.status, TaskStatus::Faulted);
    EXPECT_EQ(never.error.code, StoreErrorCode::Unavailable);
}

// The service pages its search by 50: a larger page is asked in parts and comes back whole, in
// the service's order, with the total.
TEST(ServiceDocumentStore, SearchesThroughTheServiceInPagesOfTheServiceSize) {
    KAVLO_SERVICE_DATABASE(db);
    Catalogue catalogue(db);
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(catalogue.owner
                        .Set("stories/w" + std::to_string(i),
                             DocumentMap{{"name", "Wolf " + std::to_string(i)},
                                         {"publish", true},
                                         {"updateTime", Timestamp{1000 + i, 0}}})
                        .Ok());
    KavloServer server(db.Settings());
    ASSERT_TRUE(server.WaitReady(10s));
    test::TempDir dir;
    auto store = Through(server.port(), dir);

    // At 50 to a page, 120 stories need at least three requests. The seeded "One" and "Two" do not
    // match, so the total stays 120.
    auto all = store->SearchStories("wolf", 120, 0);
    ASSERT_TRUE(all.Ok()) << all.error.message;
    EXPECT_EQ(all.value.total, 120);
    ASSERT_EQ(all.value.stories.size(), 120u);
    // The update times run from 1000 to 1119, so w119 is the newest.
    EXPECT_EQ(all.value.stories[0].id, "w119") << "newest first among equals";
    EXPECT_EQ(all.value.stories[0].path, "stories/w119");
    EXPECT_EQ(all.value.stories[0].fields.At("name").AsText(), "Wolf 119");
    // Case does not matter, and an offset that is not a multiple of 50 must work too. After
    // skipping 60 of 120, 60 remain although 70 were asked for, and entry i must equal entry 60 +
    // i of the full list.
    auto tail = store->SearchStories("WOLF", 70, 60);
    ASSERT_TRUE(tail.Ok()) << tail.error.message;
    ASSERT_EQ(tail.value.stories.size(), 60u) << "the rest after 60";
    for (size_t i = 0; i < 60; ++i)
        EXPECT_EQ(tail.value.stories[i].id, all.value.stories[60 + i].id);

    // The published story "One" holds the first word but not the second, so an empty result shows
    // that one matching word is not enough.
    auto none = store->SearchStories("one two", 10, 0);
    ASSERT_TRUE(none.Ok());
    EXPECT_EQ(none.value.total, 0);
    EXPECT_TRUE(none.value.stories.empty());
    auto blank = store->SearchStories("  ", 10, 0);
    ASSERT_TRUE(blank.Ok()) << "blanks hold no word";
    EXPECT_TRUE(blank.value.stories.empty());
    // These are refused as InvalidValue: a text of 201 characters, a page size of zero and a
    // negative offset. Blank text, above, is valid and finds nothing.
    EXPECT_EQ(store->SearchStories(std::string(201, 'a'), 10, 0).error.code,
              StoreErrorCode::InvalidValue);
    EXPECT_EQ(store->SearchStories("wolf", 0, 0).error.code, StoreErrorCode::InvalidValue);
    EXPECT_EQ(store->SearchStories("wolf", 10, -1).error.code, StoreErrorCode::InvalidValue);
    EXPECT_FALSE(store->ServingKeptCopy());
}

}  // namespace
}  // namespace kavlo
