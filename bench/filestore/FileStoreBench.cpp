// A 200 MB download over loopback through the HTTP file store against the curl command fetching
// the same URL from the same server in the same run. Reported: both throughputs and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/filestore/HttpFileStore.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

// POSIX leaves this declaration to the program. It hands the child process the parent's
// environment.
extern char** environ;

namespace kavlo {
namespace {
using Clock = std::chrono::steady_clock;
// 200 × 1,048,576 = 209,715,200 bytes.
constexpr size_t kBytes = 200u << 20;

struct Fixture {
    test::TempDir dir;
    test::TestHttpServer server;
    Fixture() {
        std::string body(kBytes, '\0');
        // Fills the body with varied, repeatable bytes instead of one constant: byte 0 is 0, and
        // byte 1 is the low eight bits of 324027, which is 187.
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>((i * 2654435761u) >> 13);
        test::TestHttpServer::Route route;
        route.body = std::move(body);
        route.chunkBytes = 1 << 20;
        server.Set("/bucket/big.bin", std::move(route));
    }
};

// Built on the first call and kept until the program ends, so both benchmark arguments fetch the
// same body from the same server.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The curl command's time; with `flush`, including an fsync of its file afterwards (the same
// durability as the store's default).
double CurlSeconds(const std::string& url, const std::filesystem::path& out, bool flush) {
    // `argv` holds pointers into this string and into `url`, so both must outlive the spawn call.
    const std::string file = out.string();
    // -f turns an HTTP error into a failing exit status, which throws below. --noproxy keeps the
    // loopback request away from any proxy set in the environment.
    std::vector<const char*> argv = {"curl",      "-s", "-S",         "-f",        "--noproxy",
                                     "127.0.0.1", "-o", file.c_str(), url.c_str(), nullptr};
    // Started before the spawn, so curl's process start and exit count towards its time.
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv.data()),
                     environ) != 0)
        throw std::runtime_error("cannot run curl");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
    if (flush) {
        // A read-only descriptor is enough: fsync flushes the file's data whichever process wrote
        // it.
        const int fd = ::open(file.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts the download and drives the task system until it is idle, for at most two minutes. The
// clock is read before the checks, so they cost the store nothing.
double StoreSeconds(TaskSystem& tasks, HttpFileStore& store, const std::filesystem::path& out) {
    bool ok = false;
    const auto start = Clock::now();
    store.DownloadToFile("gs://bucket/big.bin", "file://" + out.string(), nullptr,
                         [&](const DownloadResult& r) { ok = r.Completed(); });
    tasks.RunUntilIdle(std::chrono::minutes(2));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Both the reported result and the exact size on disk must agree, or the run throws.
    if (!ok || std::filesystem::file_size(out) != kBytes)
        throw std::runtime_error("download failed");
    return seconds;
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty; of five
// values it returns index 2, the third smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Arg: 1 = durable (the default: data flushed to the disk before the rename), 0 = not.
void BM_Download200MB_HttpStoreVsCurl(benchmark::State& state) {
    Fixture& f = Shared();
    TaskSystem tasks(2);
    HttpFileStore::Options options;
    options.baseUrl = f.server.BaseUrl() + "/{host}";
    options.transfer.durable = state.range(0) != 0;
    HttpFileStore store(tasks, options);
    const auto curlOut = f.dir / "curl.bin";
    const auto storeOut = f.dir / "store.bin";
    const bool durable = options.transfer.durable;
    std::vector<double> curl, curlFlushed, ours;
    bool curlFirst = true;
    for (auto _ : state) {
        const std::string url = f.server.Url("/bucket/big.bin");
        // In the durable case curl runs twice, without and with the flush. Its file is removed
        // after each run, so every run writes a new one.
        auto runCurl = [&] {
            curl.push_back(CurlSeconds(url, curlOut, false));
            std::filesystem::remove(curlOut);
            if (durable) {
                curlFlushed.push_back(CurlSeconds(url, curlOut, true));
                std::filesystem::remove(curlOut);
            }
        };
        double o;
        if (curlFirst) {
            runCurl();
            o = StoreSeconds(tasks, store, storeOut);
        } else {
            o = StoreSeconds(tasks, store, storeOut);
            runCurl();
        }
        // Alternating the order evens out the effects of going first or second: in five iterations
        // curl leads in the first, third and fifth.
        curlFirst = !curlFirst;
        ours.push_back(o);
        // Only the store's time becomes the benchmark's time; curl's appears in the counters
        // alone.
        state.SetIterationTime(o);
        state.PauseTiming();
        std::filesystem::remove(storeOut);
        state.ResumeTiming();
    }
    const double mb = static_cast<double>(kBytes) / (1 << 20);
    state.counters["curl_MBps"] = mb / Median(curl);
    state.counters["store_MBps"] = mb / Median(ours);
    // Above 1 means the store was faster: medians of 0.30 s for curl and 0.40 s for the store give
    // 0.75.
    state.counters["ratio_to_curl"] = Median(curl) / Median(ours);
    if (durable) {
        state.counters["curl_fsync_MBps"] = mb / Median(curlFlushed);
        state.counters["ratio_to_curl_fsync"] = Median(curlFlushed) / Median(ours);
    }
    state.SetBytesProcessed(static_cast<int64_t>(kBytes) * state.iterations());
}
// Manual time is required because each iteration also runs curl, which the library's own clock
// would include.
BENCHMARK(BM_Download200MB_HttpStoreVsCurl)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
