// List and Query of 10,000 published stories with 20 episodes each, on both adapters, each
// against a baseline that fetches the same rows with the same client library and converts
// nothing (it copies each row's identifier and text). Prints the ratios at the end.
// The time is the time to produce the result; dropping it afterwards is outside the timed part,
// for the adapter and the baseline alike (see the "/drop" figures for what dropping costs).
// The adapters decode rows on helper threads (up to 7) while the baselines use one: beside the
// wall time, each run reports the CPU time of the whole process, and both ratios are printed.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "app/managers/FirestoreManager.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

// CheckCount compares each result with this number too, and Story publishes every document, so
// List and Query must both return exactly this many rows.
constexpr int Stories = 10000;
constexpr int EpisodesEach = 20;

// Builds the document from n alone, so both adapters are loaded with the same data. Story(7) has
// the file "story-7" and episodes "story-7-e1" to "story-7-e20"; the twentieth is named "Last
// Episode 20" and is the only one with "ad" true.
DocumentMap Story(int n) {
    const std::string id = "story-" + std::to_string(n);
    ValueList episodes;
    for (int e = 1; e <= EpisodesEach; ++e)
        episodes.emplace_back(DocumentMap{
            {"file", "stories/" + id + "/ep" + std::to_string(e) + ".pdf"},
            {"id", id + "-e" + std::to_string(e)},
            {"index", e},
            {"name", (e == EpisodesEach ? "Last Episode " : "Episode ") + std::to_string(e)},
            {"ad", e == EpisodesEach}});
    return DocumentMap{{"file", id},
                       {"icon", "https://pictures.example/" + id + "/icon.png"},
                       {"landscape_icon", "https://pictures.example/" + id + "/landscape.png"},
                       {"portrait_icon", "https://pictures.example/" + id + "/portrait.png"},
                       {"name", "The story number " + std::to_string(n)},
                       {"publish", true},
                       {"status", "publish"},
                       {"updateTime", Timestamp{1797972420 + n, n * 1000}},
                       {"views", 1},
                       {"episodes", std::move(episodes)}};
}

// Writes the stories one Set at a time and stops at the first failure. The caller then keeps its
// ok() false, and main registers no benchmarks for that adapter.
bool Load(DocumentStore& store) {
    for (int n = 0; n < Stories; ++n) {
        auto result = store.Set("stories/story-" + std::to_string(n), Story(n));
        if (!result.Ok()) {
            std::fprintf(stderr, "loading failed: %s\n", result.ExceptionText().c_str());
            return false;
        }
    }
    return true;
}

// The adapters' own statements, run bare.
constexpr const char* SqliteList =
    "SELECT id, body FROM documents WHERE collection = ?1 ORDER BY seq";
// The key table picks the rows by collection, field and key, and the join fetches each body by its
// seq. The key is compared as text, so the baseline binds "true" where the adapter's Query is
// given a boolean.
constexpr const char* SqliteQuery =
    "SELECT d.id, d.body FROM document_keys AS k JOIN documents AS d ON d.seq = k.seq"
    " WHERE k.collection = ?1 AND k.field = ?2 AND k.key = ?3 ORDER BY k.seq";
constexpr const char* PostgresList =
    "SELECT id, body FROM kavlo_documents WHERE collection = $1 ORDER BY seq";
constexpr const char* PostgresQuery =
    "SELECT d.id, d.body FROM kavlo_document_keys AS k JOIN kavlo_documents AS d"
    " ON d.seq = k.seq WHERE k.collection = $1 AND k.field = $2 AND k.key = $3 ORDER BY k.seq";

// Owns copies of both columns, because the client libraries' pointers end with the next step or
// with the freed result.
struct Row {
    std::string id, body;
};

// A fetch that fails or comes back short would otherwise pass for a fast one. RatioReporter leaves
// runs marked this way out of its ratios.
void CheckCount(benchmark::State& state, size_t count) {
    if (count != Stories) state.SkipWithError("wrong number of rows");
}

// Drops a result outside the timed part.
template <typename T>
void Drop(benchmark::State& state, T& result) {
    state.PauseTiming();
    // Swapping with an empty temporary frees the elements and the buffer by the end of this
    // statement, while the timer is stopped; clear() would keep a vector's buffer.
    T().swap(result);
    state.ResumeTiming();
}

// Works with a fetch whose result has a container in `value`. Only that container is emptied
// outside the timing; the rest of the result goes at the end of the iteration, with the timer
// running.
template <typename Fetch>
void Measure(benchmark::State& state, Fetch fetch) {
    for (auto _ : state) {
        auto result = fetch();
        CheckCount(state, result.value.size());
        // Keeps the compiler from discarding a result that nothing else reads in full.
        benchmark::DoNotOptimize(result);
        Drop(state, result.value);
    }
}

// What dropping a converted result costs (the app pays it when a screen lets go of a list).
template <typename Fetch>
void MeasureDrop(benchmark::State& state, Fetch fetch) {
    for (auto _ : state) {
        // The reverse of Measure: the fetch is left out and only the release below is timed.
        state.PauseTiming();
        auto result = fetch();
        state.ResumeTiming();
        // The temporary takes over the snapshots and dies at the end of the statement, so their
        // whole destruction falls between the timer's restart and the end of the iteration.
        std::vector<DocumentSnapshot>().swap(result.value);
    }
}

// The app's gateway over a store: GetAllStories on a scene, run until its callback has the list.
class GatewayRun {
  public:
    // Borrows the store, which must outlive this object. The services are filled in before the
    // scene gets a context pointing at them, and the gateway component is created before the scene
    // is loaded.
    explicit GatewayRun(DocumentStore& store) {
        services_.tasks = &tasks_;
        services_.documents = &store;
        scene_.MakeActive();
        scene_.SetContext({&services_, nullptr, {}});
        driver_ = std::make_unique<HeadlessDriver>(scene_, tasks_);
        gateway_ = &scene_.CreateObject("FirestoreManager").AddComponent<FirestoreManager>();
        scene_.Load();
    }
    void AllStories(benchmark::State& state) {
        for (auto _ : state) {
            std::vector<DocumentMap> stories;
            // The callback writes to a local of this iteration by reference, so the driver must
            // run until idle before the count is checked and the local goes out of scope.
            gateway_->GetAllStories(
                "stories", [&](std::vector<DocumentMap> list) { stories = std::move(list); });
            driver_->RunUntilIdle();
            CheckCount(state, stories.size());
            state.PauseTiming();
            // Destroys the maps untimed; just the vector's empty buffer is left for the end of the
            // iteration.
            stories.clear();
            state.ResumeTiming();
        }
    }

  private:
    // Members are destroyed in reverse order: the driver goes before the scene and tasks it was
    // built on, and the scene before the services its context points at. Keep this order when
    // adding members.
    TaskSystem tasks_{4};
    PlatformServices services_;
    Scene scene_;
    std::unique_ptr<HeadlessDriver> driver_;
    FirestoreManager* gateway_ = nullptr;
};

// Holds the adapter and a second, plain SQLite connection to the same file, so that the baseline
// reads the very rows the adapter wrote.
class SqliteBench {
  public:
    void DropList(benchmark::State& state) {
        MeasureDrop(state, [&] { return store_->List("stories"); });
    }

  public:
    SqliteBench() {
        store_ = std::make_unique<SqliteDocumentStore>(
            SqliteStoreOptions{.file = dir_ / "catalogue.sqlite", .durable = false});
        // Loading comes before the statements are prepared, since SQLite compiles a statement
        // against tables that already exist.
        ok_ = Load(*store_);
        sqlite3_open((dir_ / "catalogue.sqlite").c_str(), &db_);
        sqlite3_prepare_v2(db_, SqliteList, -1, &list_, nullptr);
        sqlite3_prepare_v2(db_, SqliteQuery, -1, &query_, nullptr);
    }
    ~SqliteBench() {
        // Statements are finalized before the close, because sqlite3_close refuses a connection
        // that still has some. This body runs before the members are destroyed, so the connection
        // is gone before the store and the folder.
        sqlite3_finalize(list_);
        sqlite3_finalize(query_);
        sqlite3_close(db_);
    }
    bool ok() const { return ok_; }
    DocumentStore& store() { return *store_; }

    void List(benchmark::State& state) {
        Measure(state, [&] { return store_->List("stories"); });
    }
    void Query(benchmark::State& state) {
        Measure(state, [&] { return store_->Query("stories", "publish", true); });
    }
    void Baseline(benchmark::State& state, bool query) {
        sqlite3_stmt* stmt = query ? query_ : list_;
        for (auto _ : state) {
            std::vector<Row> rows;
            // SQLITE_STATIC makes SQLite keep the pointer without copying, which suits string
            // literals as they live as long as the program.
            sqlite3_bind_text(stmt, 1, "stories", -1, SQLITE_STATIC);
            if (query) {
                sqlite3_bind_text(stmt, 2, "publish", -1, SQLITE_STATIC);
                sqlite3_bind_text(stmt, 3, "true", -1, SQLITE_STATIC);
            }
            // The column pointers hold only until the next step or reset, so each row is copied at
            // once.
            while (sqlite3_step(stmt) == SQLITE_ROW)
                rows.push_back(
                    {std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                 sqlite3_column_bytes(stmt, 0)),
                     std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                 sqlite3_column_bytes(stmt, 1))});
            // Rewinds the statement so that the next iteration can bind and run it again.
            sqlite3_reset(stmt);
            CheckCount(state, rows.size());
            benchmark::DoNotOptimize(rows);
            Drop(state, rows);
        }
    }

  private:
    // Declared first and so destroyed last, after the store that has its file in this folder.
    test::TempDir dir_;
    std::unique_ptr<SqliteDocumentStore> store_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* list_ = nullptr;
    sqlite3_stmt* query_ = nullptr;
    bool ok_ = false;
};

class PostgresBench {
  public:
    // Each early return leaves ok_ false, and possibly no store, so ok() must be checked before
    // store() or any of the runs is used.
    PostgresBench() {
        std::string why;
        if (!test::PostgresServer::Shared().Start(why)) {
            std::fprintf(stderr, "PostgreSQL benchmarks skipped: %s\n", why.c_str());
            return;
        }
        const std::string url = test::PostgresServer::Shared().CreateDatabase("bench", &why);
        if (url.empty()) return;
        store_ = std::make_unique<PostgresDocumentStore>(PostgresStoreOptions{.connection = url});
        if (!Load(*store_)) return;
        conn_ = PQconnectdb(url.c_str());
        ok_ = PQstatus(conn_) == CONNECTION_OK;
        // Run after loading and before any timing, so that the planner has statistics for the new
        // rows. PQexec and PQprepare return results the caller must free, hence the PQclear around
        // each.
        PQclear(PQexec(conn_, "VACUUM ANALYZE"));
        // With no parameter types given, the server infers them from the statement. The names
        // "list" and "query" belong to this connection, and Baseline picks between them.
        PQclear(PQprepare(conn_, "list", PostgresList, 0, nullptr));
        PQclear(PQprepare(conn_, "query", PostgresQuery, 0, nullptr));
    }
    ~PostgresBench() {
        if (conn_) PQfinish(conn_);
    }
    bool ok() const { return ok_; }
    DocumentStore& store() { return *store_; }

    void List(benchmark::State& state) {
        Measure(state, [&] { return store_->List("stories"); });
    }
    void Query(benchmark::State& state) {
        Measure(state, [&] { return store_->Query("stories", "publish", true); });
    }
    void Baseline(benchmark::State& state, bool query) {
        const char* params[] = {"stories", "publish", "true"};
        for (auto _ : state) {
            // The list statement takes one parameter, so only "stories" is read from the array;
            // the query takes all three. The last 0 asks for text results.
            PGresult* r = PQexecPrepared(conn_, query ? "query" : "list", query ? 3 : 1, params,
                                         nullptr, nullptr, 0);
            std::vector<Row> rows;
            const int n = PQntuples(r);
            rows.reserve(n);
            for (int i = 0; i < n; ++i)
                rows.push_back({std::string(PQgetvalue(r, i, 0), PQgetlength(r, i, 0)),
                                std::string(PQgetvalue(r, i, 1), PQgetlength(r, i, 1))});
            // The values belong to r, so it can be freed only after the copies above. This freeing
            // is part of the timed work.
            PQclear(r);
            CheckCount(state, rows.size());
            benchmark::DoNotOptimize(rows);
            Drop(state, rows);
        }
    }

  private:
    std::unique_ptr<PostgresDocumentStore> store_;
    PGconn* conn_ = nullptr;
    bool ok_ = false;
};

// Prints, after the usual table, each adapter's wall and process CPU time as ratios to its
// baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median counts; else the one run.
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            // The function name leaves out suffixes such as those for real or process time, so it
            // equals the registered name and Finalize can find a baseline by adding "/baseline".
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
                // Remembering the name keeps a single repetition from overwriting its median.
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
                times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nRatios to the baseline (same rows, same client library, no conversion), wall and "
            "process CPU time:\n");
        for (const auto& [name, time] : times_) {
            std::string base = name;
            // The suffix has 14 characters: "sqlite/GetAllStories" has 20, is cut to "sqlite" and
            // becomes "sqlite/Query", so the gateway is measured against the query's baseline. The
            // size test keeps the subtraction from wrapping round.
            if (base.size() > 14 && base.compare(base.size() - 14, 14, "/GetAllStories") == 0)
                base = base.substr(0, base.size() - 14) + "/Query";
            const auto baseline = times_.find(base + "/baseline");
            // Names with no baseline of their own print nothing: the baselines themselves and
            // "sqlite/List/drop". A wall time of 30 ms over a baseline of 10 ms prints as 3.00x.
            if (baseline != times_.end())
                std::printf("  %-24s wall %.2fx  cpu %.2fx\n", name.c_str(),
                            time.first / baseline->second.first,
                            time.second / baseline->second.second);
        }
    }

  private:
    std::map<std::string, std::pair<double, double>> times_;  // wall, CPU
    std::set<std::string> medians_;
};

}  // namespace
}  // namespace kavlo

int main(int argc, char** argv) {
    using namespace kavlo;
    benchmark::Initialize(&argc, argv);
    auto sqlite = std::make_unique<SqliteBench>();
    if (sqlite->ok()) {
        // The registered lambdas keep this raw pointer, so the owner has to live until
        // RunSpecifiedBenchmarks returns.
        auto* s = sqlite.get();
        benchmark::RegisterBenchmark("sqlite/List", [s](benchmark::State& st) { s->List(st); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark("sqlite/List/baseline",
                                     [s](benchmark::State& st) { s->Baseline(st, false); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark("sqlite/Query", [s](benchmark::State& st) { s->Query(st); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        // The GatewayRun is a temporary made on each call of the benchmark function, before its
        // loop starts the timer, so building the scene is not timed.
        benchmark::RegisterBenchmark(
            "sqlite/GetAllStories",
            [s](benchmark::State& st) { GatewayRun(s->store()).AllStories(st); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark("sqlite/List/drop",
                                     [s](benchmark::State& st) { s->DropList(st); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark("sqlite/Query/baseline",
                                     [s](benchmark::State& st) { s->Baseline(st, true); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    }
    // Both stores are loaded before the first benchmark runs. If PostgreSQL cannot be started, the
    // SQLite benchmarks still run.
    auto postgres = std::make_unique<PostgresBench>();
    if (postgres->ok()) {
        auto* p = postgres.get();
        benchmark::RegisterBenchmark("postgresql/List", [p](benchmark::State& st) { p->List(st); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark("postgresql/List/baseline",
                                     [p](benchmark::State& st) { p->Baseline(st, false); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark("postgresql/Query",
                                     [p](benchmark::State& st) { p->Query(st); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            "postgresql/GetAllStories",
            [p](benchmark::State& st) { GatewayRun(p->store()).AllStories(st); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark("postgresql/Query/baseline",
                                     [p](benchmark::State& st) { p->Baseline(st, true); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    }
    RatioReporter reporter;
    // The reporter takes the place of the default console one and prints its ratios once all runs
    // are over.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
