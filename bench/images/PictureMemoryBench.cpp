// Peak memory while 64 MB picture bodies arrive. Run each benchmark in a fresh process
// (--benchmark_filter), since the peak of a process only grows:
//   bench_picture_memory --benchmark_filter=Baseline
//   bench_picture_memory --benchmark_filter=Pictures64MB
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/images/CachingImageDownloader.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TestHttpServer.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;

constexpr int kPictures = 8;
constexpr size_t kBodyBytes = 64u << 20;

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A body that begins as a 4000 x 4000 PNG (within the pixel limits) and goes on with 64 MB.
fs::path WriteBody(const fs::path& folder) {
    const fs::path file = folder / "big.png";
    std::ofstream out(file, std::ios::binary);
    const unsigned char head[] = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0,
                                  13,   'I',  'H', 'D', 'R',  0,    0,    0x0F, 0xA0, 0, 0,
                                  0x0F, 0xA0, 8,   6,   0,    0,    0,    0,    0,    0, 0};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    const std::string chunk(1 << 20, 'x');
    for (size_t written = sizeof head; written < kBodyBytes; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return file;
}

struct Setup {
    fs::path folder =
        fs::temp_directory_path() / ("kavlo-bench-pictures-" + std::to_string(getpid()));
    test::TestHttpServer server;
    TaskSystem tasks;
    Setup() {
        fs::create_directories(folder / "cache");
        const fs::path body = WriteBody(folder);
        for (int i = 0; i < kPictures; ++i)
            server.ServeFile("/p" + std::to_string(i) + ".png", body);
    }
    ~Setup() { fs::remove_all(folder); }
};

// What the process holds with the server, the body file and the downloader set up, nothing asked.
void BM_BaselinePeakMemory(benchmark::State& state) {
    Setup setup;
    CachingImageDownloader::Options options;
    options.cacheFolder = setup.folder / "cache";
    CachingImageDownloader images(setup.tasks, nullptr, options);
    for (auto _ : state) benchmark::DoNotOptimize(&images);
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_BaselinePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Eight pictures at once whose bodies are 64 MB each: every one fails, none is held whole.
void BM_Pictures64MBPeakMemory(benchmark::State& state) {
    Setup setup;
    CachingImageDownloader::Options options;
    options.cacheFolder = setup.folder / "cache";
    CachingImageDownloader images(setup.tasks, nullptr, options);
    int failed = 0;
    for (auto _ : state) {
        int done = 0;
        for (int i = 0; i < kPictures; ++i)
            images.Fetch(setup.server.Url("/p" + std::to_string(i) + ".png"),
                         [&](const PictureResult& r) {
                             ++done;
                             failed += !r.Ok();
                         });
        while (done < kPictures) setup.tasks.RunUntilIdle(std::chrono::seconds(60));
    }
    state.counters["peak_MB"] = PeakMegabytes();
    state.counters["failed"] = failed;
}
BENCHMARK(BM_Pictures64MBPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
