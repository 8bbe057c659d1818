// The sync write of one change: what the app does after a progress save on a profile of 1,000
// stories x 20 episodes (a copy of the profile taken on the main thread, the reader's document
// made from it, PUT through kavlo-server into PostgreSQL). Baseline: the same document text
// written straight into the readers' table over one open connection (goal: at most 1.2x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "app/classes/ReaderDocument.h"
#include "app/classes/User.h"
#include "platform/log/Log.h"
#include "platform/net/ServiceClient.h"
#include "server/KavloServer.h"
#include "server/PgConnection.h"
#include "server/SchemaMigration.h"
#include "support/PostgresServer.h"

namespace kavlo {
namespace {

// The profile has the same ids and progress on each run, so results stay comparable; only the read
// times depend on the clock.
User LargeProfile() {
    User user;
    for (int s = 0; s < 50; ++s) user.wishlish.push_back("story-" + std::to_string(s));
    const Timestamp now = Timestamp::Now();
    for (int s = 0; s < 1000; ++s) {
        Story story;
        story.id = "story-" + std::to_string(s);
        for (int e = 0; e < 20; ++e) {
            Episode episode;
            episode.id = story.id + "-episode-" + std::to_string(e);
            // The first argument stays between 0 and 36, below the 37 beside it. Story 999,
            // episode 3 gives (6993 + 9) % 37 = 9.
            episode.SaveProgress((s * 7 + e * 3) % 37, 37);
            story.progress += episode.progress;
            story.episodes.push_back(episode);
        }
        // Each story is read one second before the previous one, so the thousand times are all
        // different: story-0 now, story-999 999 seconds ago.
        user.changes.NoteRead(story.id, Timestamp{now.seconds - s, 0});
        // The move comes last because NoteRead above still needs story.id.
        user.stories.push_back(std::move(story));
    }
    return user;
}

// What both benchmarks share: one server, one reader and one profile. The client is declared after
// the server, so it is destroyed before it.
struct World {
    std::string owner, serviceUrl, failure;
    std::unique_ptr<KavloServer> server;
    std::unique_ptr<ServiceClient> client;
    std::string id, secret;
    std::string version;  // the ETag of the last write through the service
    User user = LargeProfile();
    bool ready = false;

    // A failure that is handled here leaves its text in failure and ready false; the benchmarks
    // then skip with that text.
    World() {
        auto& pg = test::PostgresServer::Shared();
        if (!pg.Start(failure)) return;
        owner = pg.CreateDatabase("syncbench", &failure);
        if (owner.empty()) return;
        SchemaMigration::Options migration;
        migration.owner.connection = owner;
        migration.serviceRole = "kavlo_service";
        migration.servicePassword = "bench-secret";
        SchemaMigration::Run(migration);
        // Takes the name between the last slash and the question mark: ".../syncbench?x=1" gives
        // "syncbench". Without a question mark the count becomes huge and substr stops at the end
        // of the string.
        const std::string database =
            owner.substr(owner.rfind('/') + 1, owner.find('?') - owner.rfind('/') - 1);
        ServerSettings settings;
        settings.http.port = 0;
        settings.database.connection =
            "postgresql://kavlo_service@127.0.0.1:" + std::to_string(pg.port()) + "/" + database;
        // Must equal the servicePassword given to the migration, which sets up the role the server
        // logs in with.
        settings.database.password = "bench-secret";
        settings.linkDomain = "https://kavlo.link.example";
        settings.http.maxBodyBytes = 8u << 20;  // the document is about 1.7 MB
        server = std::make_unique<KavloServer>(settings);
        client = std::make_unique<ServiceClient>(
            ServiceClient::Options{"http://127.0.0.1:" + std::to_string(server->port())});
        const ServiceResponse made = client->Send("POST", "/v1/readers");
        // Reads a string value out of the JSON answer without a parser. For "id" it skips 2 + 4
        // characters: the name, its two quotes, the colon and the opening quote. It needs compact
        // JSON with no space after the colon, and the name present, so it is called only after the
        // 201 check.
        const auto field = [&](const std::string& name) {
            const auto at = made.body.find("\"" + name + "\":\"") + name.size() + 4;
            return made.body.substr(at, made.body.find('"', at) - at);
        };
        if (made.status != 201) {
            failure = "no reader: " + made.body;
            return;
        }
        id = field("id");
        version.clear();
        secret = field("secret");
        ready = true;
    }
};

// Built on the first call and kept, so the library can rerun a benchmark with more iterations
// without repeating the setup.
World& TheWorld() {
    static World world;
    return world;
}

// Shared by both benchmarks and advanced on each iteration, so consecutive saves carry different
// values.
int page = 0;

void BM_SyncWriteOfOneChange(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError(w.failure.c_str());
    for (auto _ : state) {
        w.user.SaveProgress("story-999", "story-999-episode-3", page++ % 37, 37);
        // The copy is inside the timed loop on purpose: it is part of what the app pays for a
        // write.
        const auto snapshot = std::make_shared<const User>(w.user);
        // As the app writes: over the version it last wrote (If-Match), the next one answered.
        std::vector<std::string> headers = {"Authorization: Bearer " + w.secret,
                                            "Content-Type: application/json", "Expect:"};
        // Empty only until the first write succeeds, so that one goes out without a condition.
        if (!w.version.empty()) headers.push_back("If-Match: " + w.version);
        const ServiceResponse r =
            w.client->Send("PUT", "/v1/readers/" + w.id, ReaderDocument::Write(*snapshot), headers);
        if (r.status != 204) return state.SkipWithError(("the write failed: " + r.body).c_str());
        w.version = r.etag;
    }
}

void BM_SameDocumentStraightToTheStore(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError(w.failure.c_str());
    PgConnection db({w.owner});
    // The service may have written this reader many times already, so the chain of versions starts
    // from what the row holds now.
    auto current = db.Exec("SELECT version FROM kavlo_readers WHERE id = $1", {w.id});
    std::string version(current.Text(0, 0));
    for (auto _ : state) {
        w.user.SaveProgress("story-999", "story-999-episode-3", page++ % 37, 37);
        const std::string document = ReaderDocument::Write(w.user);
        // The same conditional replacement the service makes, without HTTP and the secret check.
        auto rows = db.Exec(
            "UPDATE kavlo_readers SET document = $2, updated = now(), version = version + 1"
            " WHERE id = $1 AND version = $3::bigint RETURNING version",
            {w.id, document, version});
        // RETURNING yields a row only when both id and version matched, so zero rows means that
        // nothing was replaced.
        if (rows.Count() != 1) return state.SkipWithError("the baseline wrote nothing");
        version = std::string(rows.Text(0, 0));
    }
}

// Real time is needed because much of the work happens in other threads and in the PostgreSQL
// process. This one is registered first: the baseline raises the row's version without updating
// w.version, which is sent here as If-Match.
BENCHMARK(BM_SyncWriteOfOneChange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SameDocumentStraightToTheStore)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregates and failed runs are left out. A repeated run overwrites the earlier time
        // under the same name.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // These keys must match the names the library builds from the function, MinTime and
        // UseRealTime. Change one of those and the line below is no longer printed.
        const auto sync = times_.find("BM_SyncWriteOfOneChange/min_time:2.000/real_time");
        const auto base = times_.find("BM_SameDocumentStraightToTheStore/min_time:2.000/real_time");
        if (sync == times_.end() || base == times_.end() || base->second <= 0) return;
        std::printf(
            "\nSync write of one change: %.2f ms, x%.2f the same document written straight "
            "to the store (%.2f ms); goal at most x1.2\n",
            sync->second, sync->second / base->second, base->second);
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace kavlo

int main(int argc, char** argv) {
    kavlo::Log::SetSink(nullptr);
    benchmark::Initialize(&argc, argv);
    kavlo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
