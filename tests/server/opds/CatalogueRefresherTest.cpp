// The open protocols' views of the catalogue are read again by the refresher's thread when the
// catalogue changes, never by a request.
#include <gtest/gtest.h>

#include <thread>

#include "OpdsFixture.h"
#include "server/CachedAnswers.h"
#include "server/CatalogueCache.h"
#include "server/CatalogueRefresher.h"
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

TEST(CatalogueRefresher, ReadsTheFeedsAndTheEpisodeFilesAgainWhenTheCatalogueChanges) {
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

TEST(CatalogueRefresher, AnAnswerMadeFromAnOlderSnapshotIsSentButNotKept) {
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

}  // namespace
}  // namespace kavlo
