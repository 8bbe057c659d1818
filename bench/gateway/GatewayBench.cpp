/*
 * Measures a GetDocument call for a path the gateway has already fetched, next to a bare hash-map
 * look-up of the same text. The set-up writes the documents to an embedded store, connects it to a
 * scene holding the gateway, requests every path once and runs the driver until idle. Only then
 * does the timed loop repeat a single path.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "app/managers/FirestoreManager.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

constexpr int kCached = 10000;

// A gateway whose cache holds 10,000 story paths, read from an embedded catalogue.
struct CachedGateway {
    // Declared first so that the folder outlives the store, which keeps its file there.
    test::TempDir dir;
    TaskSystem tasks{4};
    std::unique_ptr<SqliteDocumentStore> store;
    PlatformServices services;
    Scene scene;
    std::unique_ptr<HeadlessDriver> driver;
    FirestoreManager* gateway = nullptr;

    CachedGateway() {
        SqliteStoreOptions options{dir / "catalogue.sqlite"};
        options.durable = false;
        store = std::make_unique<SqliteDocumentStore>(options);
        for (int i = 0; i < kCached; ++i)
            store->Set("stories/s" + std::to_string(i),
                       DocumentMap{{"name", Value("Story " + std::to_string(i))},
                                   {"views", Value(int64_t{i})}});
        services.tasks = &tasks;
        services.documents = store.get();
        scene.MakeActive();
        scene.SetContext({&services, nullptr, {}});
        driver = std::make_unique<HeadlessDriver>(scene, tasks);
        gateway = &scene.CreateObject("FirestoreManager").AddComponent<FirestoreManager>();
        scene.Load();
        for (int i = 0; i < kCached; ++i)
            gateway->GetDocument("/stories/s" + std::to_string(i), [](DocumentMap) {});
        // Lets the requests above finish, so that the cache is full before any timing.
        driver->RunUntilIdle();
    }
};

void BM_CacheHitAmong10000Paths(benchmark::State& state) {
    CachedGateway g;
    // Without this check a partly filled cache could go unnoticed and the loop might time misses.
    if (g.gateway->CachedCount() != static_cast<size_t>(kCached)) {
        state.SkipWithError("the cache was not filled");
        return;
    }
    // Built outside the loop, so making the text isn't timed; it is "/stories/s5000".
    const std::string path = "/stories/s" + std::to_string(kCached / 2);
    size_t hits = 0;
    for (auto _ : state) {
        g.gateway->GetDocument(path, [&](DocumentMap m) { hits += m.Count(); });
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_CacheHitAmong10000Paths);

// Baseline: one look-up in a hash map of the same 10,000 path texts.
void BM_BaselineHashLookupAmong10000Paths(benchmark::State& state) {
    std::unordered_map<std::string, DocumentMap> map;
    // Empty documents are enough, as count() looks only at the keys.
    for (int i = 0; i < kCached; ++i) map.emplace("/stories/s" + std::to_string(i), DocumentMap{});
    const std::string path = "/stories/s" + std::to_string(kCached / 2);
    size_t found = 0;
    for (auto _ : state) found += map.count(path);
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_BaselineHashLookupAmong10000Paths);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
