// The service's search on a 10,000-story catalogue: GET /v1/search through the app's own
// service client, one client, kept alive, against an in-process kavlo-server over PostgreSQL on
// loopback. Each request is timed; the 50th and 99th percentiles are reported (goal: the 99th
// under 50 ms for searches the cache has not seen). Baseline in the same run: GET /healthz, a
// round trip through the same server and database pool with "SELECT 1".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/net/ServiceClient.h"
#include "platform/net/UrlCoding.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

constexpr int kStories = 10000;
const char* const kWords[] = {"Wolves", "Café", "Łódź", "Harbour", "Night",  "Garden", "Sea",
                              "Crème",  "Noël", "Ærø",  "Winter",  "Summer", "Train",  "Letters"};

DocumentMap Story(int n) {
    const auto word = [](int k) { return std::string(kWords[k % std::size(kWords)]); };
    return DocumentMap{{"name", word(n) + " " + word(n / 13) + " " + std::to_string(n)},
                       {"author", word(n * 7 + 3) + " Lee"},
                       {"genre", word(n / 5)},
                       {"description", "A tale of " + word(n * 11) + " and " + word(n * 3 + 1)},
                       {"publish", true},
                       {"updateTime", Timestamp{1797972420 + n, 0}}};
}

struct Service {
    test::ServiceDatabase db;
    std::unique_ptr<KavloServer> server;
    std::unique_ptr<ServiceClient> client;
    std::string why;

    Service() {
        if (!test::PostgresServer::Shared().Start(why)) return;
        db = test::ServiceDatabase::Create(why);
        if (db.ownerUrl.empty()) return;
        PostgresDocumentStore owner(PostgresStoreOptions{db.ownerUrl});
        for (int n = 0; n < kStories; ++n)
            if (!owner.Set("stories/story-" + std::to_string(n), Story(n)).Ok()) {
                why = "writing the catalogue failed";
                return;
            }
        server = std::make_unique<KavloServer>(db.Settings());
        if (!server->WaitReady(std::chrono::seconds(10))) why = "the service did not start";
        ServiceClient::Options options;
        options.baseUrl = "http://127.0.0.1:" + std::to_string(server->port());
        client = std::make_unique<ServiceClient>(options);
    }
};

Service& Shared() {
    static Service service;
    return service;
}

// Times each request of the loop and reports the percentiles in milliseconds.
template <typename Target>
void Timed(benchmark::State& state, Target target) {
    Service& s = Shared();
    if (!s.why.empty() || !s.client) return state.SkipWithError(s.why.c_str());
    std::vector<double> ms;
    size_t i = 0;
    for (auto _ : state) {
        const std::string path = target(i++);
        const auto start = std::chrono::steady_clock::now();
        ServiceResponse response = s.client->Send("GET", path);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (response.status != 200)
            return state.SkipWithError(
                ("answered " + response.error + std::to_string(response.status)).c_str());
        benchmark::DoNotOptimize(response);
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) {
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

void Health(benchmark::State& state) {
    Timed(state, [](size_t) { return std::string("/healthz"); });
}

// A search the cache has not seen: a word's first two letters and a story's number, new each
// time.
void SearchNotCached(benchmark::State& state) {
    Timed(state, [](size_t i) {
        std::string word = kWords[i % std::size(kWords)];
        // Two letters, each one to two bytes: cut after the second letter's last byte.
        size_t cut = 0;
        for (int letters = 0; letters < 2 && cut < word.size(); ++letters) do
                ++cut;
            while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80);
        word.resize(cut);
        return "/v1/search?q=" + UrlCoding::Encode(word + " " + std::to_string(i % kStories));
    });
}

// A broad search the cache has not seen: one or two letters that begin a word of thousands of
// stories, a new page each time (the database ranks every match for each).
void SearchBroadNotCached(benchmark::State& state) {
    Timed(state, [](size_t i) {
        const char* const prefixes[] = {"w", "wi", "s", "su", "n", "ga"};
        return "/v1/search?q=" + std::string(prefixes[i % std::size(prefixes)]) +
               "&limit=20&offset=" + std::to_string((i / std::size(prefixes)) % 10000);
    });
}

// One word typed key by key, as the app asks while a reader types ("w", "wo", ...): the cache
// answers the repeats.
void SearchWhileTyping(benchmark::State& state) {
    Timed(state, [](size_t i) {
        const std::string word = "wolves";
        return "/v1/search?q=" + UrlCoding::Encode(word.substr(0, i % word.size() + 1));
    });
}

BENCHMARK(Health)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2000);
BENCHMARK(SearchNotCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2000);
BENCHMARK(SearchBroadNotCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2000);
BENCHMARK(SearchWhileTyping)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2000);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
