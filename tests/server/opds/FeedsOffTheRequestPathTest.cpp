// What the open feeds are made from is read again by a thread of its own when the catalogue
// changes, never by a request, and a kept feed is answered without a handler thread.
#include <gtest/gtest.h>

#include <thread>

#include "OpdsFixture.h"
#include "server/CachedAnswers.h"
#include "server/CatalogueCache.h"
#include "server/CatalogueRefresher.h"
#include "server/PgConnection.h"
#include "server/PgPool.h"
#include "server/ServerMetrics.h"
#include "server/kosync/EpisodeIndex.h"
#include "server/kosync/PartialMd5.h"
#include "server/opds/CatalogueSnapshots.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

template <typename Done>
bool Until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return done();
}

TEST(FeedsOffTheRequestPath, ReadsTheFeedsAndTheEpisodeFilesAgainWhenTheCatalogueChanges) {
    KAVLO_SERVICE_DATABASE(db);
    test::TempDir bucket;
    PgPool pool(db.Settings().database, 2);
    CatalogueCache cache;
    ServerMetrics metrics;
    CatalogueSnapshots snapshots;
    EpisodeIndex episodes(bucket.path());
    CatalogueRefresher refresher(pool, cache, snapshots, episodes, metrics);
    PostgresDocumentStore owner(PostgresStoreOptions{db.ownerUrl});

    // Nothing is read for the feeds until they are asked for; the first ask waits for it.
    EXPECT_FALSE(snapshots.Wanted());
    auto first = snapshots.Latest();
    ASSERT_TRUE(first.snapshot);
    EXPECT_EQ(first.snapshot->stories.size(), 0u);

    // A story is published (its file first): once the change is told, both views follow, and
    // no lookup did the reading.
    const auto file = bucket / "episodes" / "s1" / "ep1.pdf";
    std::filesystem::create_directories(file.parent_path());
    test::WriteTestPdf(file, {6, 4});
    ASSERT_TRUE(
        owner.Set("stories/s1", test::OpdsCatalogue::StoryDoc("s1", "One", "Fable", 1, 5)).Ok());
    cache.CatalogueChanged();
    const uint64_t changed = cache.Generation();
    ASSERT_TRUE(Until([&] { return snapshots.IsAt(changed); }));
    EXPECT_NE(snapshots.Latest().snapshot->Find("s1"), nullptr);
    auto episode = episodes.Find(*PartialMd5OfFile(file));
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->episodeId, "s1-ep1");
    EXPECT_EQ(episode->pageCount, 6);

    // A burst of changes is read once it settles: the last one counts.
    for (int name = 0; name < 5; ++name) {
        ASSERT_TRUE(owner
                        .Set("stories/s1", test::OpdsCatalogue::StoryDoc(
                                               "s1", "Name " + std::to_string(name), "Fable", 1, 5))
                        .Ok());
        cache.CatalogueChanged();
    }
    const uint64_t burst = cache.Generation();
    ASSERT_TRUE(Until([&] { return snapshots.IsAt(burst); }));
    EXPECT_EQ(snapshots.Latest().snapshot->Find("s1")->name, "Name 4");
}

TEST(FeedsOffTheRequestPath, AnAnswerMadeFromAnOlderSnapshotIsSentButNotKept) {
    CatalogueCache cache;
    ServerMetrics metrics;
    CachedAnswers answers(cache, metrics, 60s);
    HttpRequest request;
    request.method = "GET";
    const uint64_t before = cache.Generation();
    cache.CatalogueChanged();  // the catalogue changed; the snapshot is not read again yet
    int made = 0;
    const auto make = [&](uint64_t readUnder) {
        return [&made, readUnder](uint64_t& generation) {
            ++made;
            generation = std::min(generation, readUnder);
            CachedAnswer answer;
            answer.body = "feed " + std::to_string(readUnder);
            return answer;
        };
    };
    for (int i = 0; i < 2; ++i) {
        auto stale = answers.AnswerFrom(request, "feed", make(before));
        EXPECT_EQ(stale.status, 200);
    }
    EXPECT_EQ(made, 2) << "made from the old snapshot each time, never kept";
    for (int i = 0; i < 2; ++i) answers.AnswerFrom(request, "feed", make(cache.Generation()));
    EXPECT_EQ(made, 3) << "the current snapshot's answer is kept";
    EXPECT_NE(cache.Find("feed"), nullptr);
}

TEST(FeedsOffTheRequestPath, AKeptFeedIsAnsweredWhileEveryHandlerWaitsForTheDatabase) {
    KAVLO_SERVICE_DATABASE(db);
    PostgresDocumentStore owner(PostgresStoreOptions{db.ownerUrl});
    ASSERT_TRUE(
        owner.Set("stories/s1", test::OpdsCatalogue::StoryDoc("s1", "One", "Fable", 1, 5)).Ok());
    auto settings = db.Settings();
    settings.http.threads = 1;
    KavloServer server(settings);
    ASSERT_TRUE(server.WaitReady(10s));
    httplib::Client http("127.0.0.1", server.port());
    const std::vector<std::string> feeds = {"/opds/v2/stories", "/opds/v2/", "/opds/"};
    ASSERT_TRUE(Until([&] {
        auto r = http.Get(feeds[0]);
        return r && r->status == 200 && r->body.find("One") != std::string::npos;
    }));
    for (const auto& path : feeds) ASSERT_TRUE(http.Get(path));  // kept from here on

    // The only handler thread waits on a table another connection holds locked.
    PgConnection locker(
        {db.ownerUrl, "", std::chrono::seconds(5), std::chrono::milliseconds(30000)});
    locker.Exec("BEGIN");
    locker.Exec("LOCK TABLE kavlo_kosync_users IN ACCESS EXCLUSIVE MODE");
    std::thread waiting([&] {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(60);
        client.Get("/kosync/users/auth", {{"x-auth-user", "someone"}, {"x-auth-key", "k"}});
    });
    PgConnection watcher(
        {db.ownerUrl, "", std::chrono::seconds(5), std::chrono::milliseconds(5000)});
    EXPECT_TRUE(Until([&] {
        return watcher
                   .Exec(
                       "SELECT 1 FROM pg_locks WHERE NOT granted AND relation ="
                       " 'kavlo_kosync_users'::regclass")
                   .Count() > 0;
    }));

    for (const auto& path : feeds) {
        auto r = http.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
    }
    locker.Exec("ROLLBACK");
    waiting.join();
}

}  // namespace
}  // namespace kavlo
