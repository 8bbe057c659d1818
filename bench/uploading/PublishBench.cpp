// Uploading 200 MB of episodes through each file store's writing side against the curl command
// sending the same files to the same place in the same run, and check of a 1,000-story catalogue
// against reading the same documents and files. Reported: the throughputs or times and ratios.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/filestore/ContentHash.h"
#include "platform/filestore/LocalBucketFileStore.h"
#include "platform/filestore/LocalBucketObjectWriter.h"
#include "platform/filestore/S3ObjectWriter.h"
#include "platform/tasks/TaskSystem.h"
#include "support/LongDemoChapter.h"
#include "support/S3Server.h"
#include "support/TempDir.h"
#include "typesetting/ChapterMarkdown.h"
#include "typesetting/cairo/CairoTypesetter.h"
#include "uploading/CatalogueCheck.h"
#include "uploading/FileChecks.h"

// POSIX leaves this declaration to the program. RunCurl passes it on, so curl inherits this
// process's environment.
extern char** environ;

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 20;
// 10,485,760 bytes a file, 209,715,200 in all, which Report counts as 209.7 MB.
constexpr size_t kFileBytes = 10u << 20;  // 20 x 10 MB

// The steady clock keeps a change of the system time out of the measurement.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}
// CPU time of the whole process, every thread.
double CpuSeconds() {
    // Adds user and system time since the process began, so callers take the difference of two
    // readings. RUSAGE_SELF leaves out child processes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
// Takes a copy, so sorting leaves the caller's samples in order. Three samples give the middle
// one; an even count gives the upper of the two middle ones, so {1, 2, 3, 4} gives 3. The list
// must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs one curl to its end and throws unless it exits with 0. With -f an HTTP error status also
// becomes a failing exit, and --noproxy keeps loopback requests away from a configured proxy.
void RunCurl(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"curl", "-s", "-S", "-f", "--noproxy", "127.0.0.1", "-o", "/dev/null"});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change from here until the spawn.
    // The list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // Returns an error number directly instead of setting errno, so anything but 0 means that no
    // process was started.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run curl");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
}

// The upload's input, written once. files and hashes run in parallel: the same index means the
// same episode.
struct Episodes {
    test::TempDir dir;
    std::vector<fs::path> files;
    std::vector<std::string> hashes;
    Episodes() {
        std::string body(kFileBytes, '\0');
        for (int f = 0; f < kFiles; ++f) {
            // Fills each file with a repeatable pattern, shifted by one byte from file to file, so
            // that contents and hashes differ: the first byte of ep1 is 0, that of ep2 is 187.
            for (size_t i = 0; i < body.size(); ++i)
                body[i] = static_cast<char>(((i + f) * 2654435761u) >> 13);
            files.push_back(dir / ("ep" + std::to_string(f + 1) + ".pdf"));
            // The temporary stream closes at the end of this statement, so the whole file is
            // written out before the next line hashes it.
            std::ofstream(files.back(), std::ios::binary) << body;
            hashes.push_back(*Sha256OfFile(files.back()));
        }
    }
};

Episodes& SharedEpisodes() {
    static Episodes episodes;
    return episodes;
}

// Puts the files one after another and returns the seconds taken, throwing at the first failure.
// The episodes are fetched before the clock starts, so creating them is not counted. The prefix is
// joined directly to the file name and must end in a slash.
double PutAll(ObjectWriter& writer, const std::string& prefix) {
    Episodes& e = SharedEpisodes();
    const auto start = Clock::now();
    for (int f = 0; f < kFiles; ++f) {
        const ObjectResult put = writer.Put(prefix + e.files[f].filename().string(), e.files[f],
                                            e.hashes[f], "application/pdf", nullptr);
        if (!put.Ok()) throw std::runtime_error(put.message);
    }
    return Seconds(start);
}

// Takes the seconds of each round for both sides. With medians of 0.5 s for ours and 0.6 s for
// curl, the store reaches 419.4 MB/s and the ratio is 1.2: above 1, the store is faster.
void Report(benchmark::State& state, const std::vector<double>& ours,
            const std::vector<double>& curl) {
    const double mb = static_cast<double>(kFiles) * kFileBytes / 1e6;
    state.counters["store_MBps"] = mb / Median(ours);
    state.counters["curl_MBps"] = mb / Median(curl);
    state.counters["ratio_to_curl"] = Median(curl) / Median(ours);
    // The library expects the total over all iterations, here 629,145,600 bytes for three. Only
    // our uploads count, as the manual time covers only them.
    state.SetBytesProcessed(static_cast<int64_t>(kFiles * kFileBytes) * state.iterations());
}

// The S3 writer (signed PUTs, one connection) against `curl -T` of each file, signed by curl.
void BM_Upload200MB_S3VsCurl(benchmark::State& state) {
    Episodes& e = SharedEpisodes();
    test::S3Server server("books");
    std::string why;
    // A server that does not start skips this benchmark with the reason and lets the others run.
    if (!server.Start(why)) {
        state.SkipWithError(("the S3 server did not start: " + why).c_str());
        return;
    }
    S3Settings settings;
    settings.endpoint = server.Endpoint();
    settings.accessKeyId = server.keyId();
    settings.secretAccessKey = server.secret();
    // Made once before the loop, so its construction is not part of the timing.
    S3ObjectWriter writer(settings, {});
    std::vector<double> ours, curl;
    for (auto _ : state) {
        const double o = PutAll(writer, "gs://books/ours/");
        ours.push_back(o);
        // Curl's time includes starting twenty processes, one a file. Both sides get the hashes
        // computed beforehand, and the ours/ and curl/ prefixes keep their objects apart.
        const auto start = Clock::now();
        for (int f = 0; f < kFiles; ++f)
            RunCurl({"--aws-sigv4", "aws:amz:us-east-1:s3", "--user",
                     server.keyId() + ":" + server.secret(), "-H",
                     "x-amz-content-sha256: " + e.hashes[f], "-T", e.files[f].string(),
                     server.Endpoint() + "/books/curl/" + e.files[f].filename().string()});
        curl.push_back(Seconds(start));
        // Reports our upload alone as the iteration's time; curl's seconds reach the output only
        // through the counters in Report.
        state.SetIterationTime(o);
    }
    Report(state, ours, curl);
}
// Three rounds give Median a true middle sample. UseManualTime is what makes the library use
// SetIterationTime.
BENCHMARK(BM_Upload200MB_S3VsCurl)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The local bucket writer against `curl -T FILE file:///DEST`; Arg 1: durable (fsync before the
// rename, the default) against curl followed by sync, 0: neither.
void BM_Upload200MB_LocalVsCurl(benchmark::State& state) {
    Episodes& e = SharedEpisodes();
    test::TempDir bucket;
    LocalBucketObjectWriter writer(bucket.path(), state.range(0) != 0);
    std::vector<double> ours, curl;
    fs::create_directories(bucket / "curl");
    for (auto _ : state) {
        ours.push_back(PutAll(writer, "gs://books/ours/"));
        const auto start = Clock::now();
        for (int f = 0; f < kFiles; ++f)
            RunCurl({"-T", e.files[f].string(),
                     "file://" + (bucket / "curl" / e.files[f].filename()).string()});
        // Has to run before the clock is read. It flushes all file systems, not just these files,
        // so other pending writes count in curl's time too.
        if (state.range(0) != 0) ::sync();  // durable too: curl -T, then sync
        curl.push_back(Seconds(start));
        state.SetIterationTime(ours.back());
    }
    Report(state, ours, curl);
}
BENCHMARK(BM_Upload200MB_LocalVsCurl)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A catalogue of 1,000 stories, three episodes each, with their files in a local bucket.
struct Catalogue {
    // Declared before the store, so the database is closed before its directory goes away.
    test::TempDir dir;
    std::unique_ptr<SqliteDocumentStore> store;
    // The size of all files written below; ReadEverything compares its own count with it.
    int64_t fileBytes = 0;
    Catalogue() {
        const fs::path bucket = dir / "bucket/b";
        CairoTypesetter typesetter;
        ChapterText chapter;
        chapter.title = "A Chapter";
        for (int p = 0; p < 12; ++p)
            chapter.blocks.push_back(
                {TextBlock::Kind::Paragraph,
                 {{std::string(60, 'a') + " words words words words words words words"}}});
        // One PDF and three pictures are rendered once and copied for each story, which keeps the
        // setup short while each story still has files of its own.
        const std::string pdf =
            typesetter.Typeset({"Bench", "Author", 1, "", "bench"}, chapter).pdf;
        CoverDesign design{"bench",         "Bench Story",   "Author",  "Genre",
                           {0.1, 0.2, 0.3}, {0.8, 0.7, 0.5}, {1, 1, 1}, "waves"};
        std::string pictures[3];
        std::string pictureHashes[3];
        // The index s ties kCoverShapes to pictureNames and pictureKeys below, so all three must
        // keep the same order.
        for (int s = 0; s < 3; ++s) {
            pictures[s] = typesetter.Paint(design, kCoverShapes[s]);
            pictureHashes[s] = Sha256Hex(pictures[s]);
        }
        const std::string pdfHash = Sha256Hex(pdf);
        const char* pictureNames[] = {"portrait", "landscape", "icon"};
        const char* pictureKeys[] = {"portrait_icon", "landscape_icon", "icon"};
        store = std::make_unique<SqliteDocumentStore>(SqliteStoreOptions{.file = dir / "c.sqlite"});
        ValueList all;
        for (int i = 0; i < 1000; ++i) {
            const std::string id = "s" + std::to_string(i);
            ValueList episodes;
            for (int n = 1; n <= 3; ++n) {
                const std::string file = "episodes/" + id + "/ep" + std::to_string(n) + ".pdf";
                fs::create_directories((bucket / file).parent_path());
                std::ofstream(bucket / file, std::ios::binary) << pdf;
                fileBytes += pdf.size();
                // As publish records it.
                episodes.emplace_back(DocumentMap{{"file", file},
                                                  {"size", static_cast<int64_t>(pdf.size())},
                                                  {"sha256", pdfHash},
                                                  {"id", id + "-ep" + std::to_string(n)},
                                                  {"index", n},
                                                  {"name", "Chapter"},
                                                  {"ad", false}});
            }
            DocumentMap story{{"name", "Story " + id},
                              {"publish", true},
                              {"updateTime", Timestamp::Now()},
                              {"views", 1},
                              {"episodes", Value(episodes)}};
            for (int s = 0; s < 3; ++s) {
                // The name carries the first 16 hex digits of the picture's hash, as in
                // covers/s0/portrait-, the digits, then .png.
                const std::string object = "covers/" + id + "/" + pictureNames[s] + "-" +
                                           pictureHashes[s].substr(0, 16) + ".png";
                fs::create_directories((bucket / object).parent_path());
                std::ofstream(bucket / object, std::ios::binary) << pictures[s];
                fileBytes += pictures[s].size();
                story.Set(pictureKeys[s], "gs://b/" + object);
            }
            // Stored only after the three picture fields have been added to the map.
            store->Set("stories/" + id, story);
            all.emplace_back(id);
        }
        store->Set("home/grid",
                   {{"index", 0}, {"name", "All"}, {"layout", "grid"}, {"stories", Value(all)}});
    }
};

// Baseline: the same documents listed and every file they name read whole; with `open`, also
// opened as the app opens them (pictures decoded, PDFs opened), one after the other.
double ReadEverything(Catalogue& c, bool open = false) {
    FileChecks checks;
    const auto start = Clock::now();
    int64_t bytes = 0;
    // The result is dropped; the call is here for its cost.
    c.store->List("home");
    std::vector<char> buffer(1 << 20);
    for (const auto& story : c.store->List("stories").value) {
        // Pictures go in first, in the order of kCoverShapes, then the episodes. The choice of
        // check below depends on it: indexes 0 to 2 are pictures, the rest PDFs.
        std::vector<std::string> files;
        for (const char* key : {"portrait_icon", "landscape_icon", "icon"})
            files.push_back(story.fields.At(key).AsText().substr(std::string("gs://b/").size()));
        for (const Value& e : story.fields.At("episodes").AsList())
            files.push_back(e.AsMap().At("file").AsText());
        for (size_t i = 0; i < files.size(); ++i) {
            const fs::path path = c.dir / "bucket/b" / files[i];
            // The last, short read sets the fail state but still delivers bytes, hence the test of
            // gcount. A file of 1.5 MiB gives 1,048,576 bytes, then 524,288, then 0, which ends
            // the loop.
            std::ifstream in(path, std::ios::binary);
            while (in.read(buffer.data(), buffer.size()) || in.gcount()) bytes += in.gcount();
            if (!open) continue;
            const std::string problem = i < 3 ? FileChecks::PictureProblem(path, kCoverShapes[i])
                                              : checks.EpisodeProblem(path);
            if (!problem.empty()) throw std::runtime_error(problem);
        }
    }
    // A file that cannot be opened adds no bytes and raises no error above, so this total is what
    // reveals it.
    if (bytes != c.fileBytes) throw std::runtime_error("the baseline did not read every file");
    return Seconds(start);
}

// Arguments: workers, and 1 for `check --deep` (every file opened, as the opening baseline
// does), 0 for `check` (files the catalogue records are hashed and compared with the record).
void BM_Check1000Stories_VsReading(benchmark::State& state) {
    // Static, so the six argument pairs share one catalogue and building it stays out of the
    // measured times.
    static Catalogue catalogue;
    TaskSystem tasks(static_cast<int>(state.range(0)));
    const bool deep = state.range(1) != 0;
    LocalBucketFileStore::Options options;
    options.root = catalogue.dir / "bucket";
    options.durable = false;
    LocalBucketFileStore files(tasks, options);
    test::TempDir scratch;
    std::vector<double> ours, reading, opening, cpu;
    for (auto _ : state) {
        // Both baselines go before the check in each round, so the check meets files that have
        // already been read in this run.
        reading.push_back(ReadEverything(catalogue));
        opening.push_back(ReadEverything(catalogue, true));
        // As `check` runs on a local bucket: the files are checked where they lie.
        const fs::path bucket = catalogue.dir / "bucket/b";
        CatalogueCheck::InPlace inPlace = [&](const std::string& url) -> std::optional<fs::path> {
            return bucket / url.substr(std::string("gs://b/").size());
        };
        const auto start = Clock::now();
        const double cpuStart = CpuSeconds();
        LocalBucketObjectWriter objects(catalogue.dir / "bucket", false);
        CatalogueCheck::Options options{inPlace, &objects, deep};
        const auto result =
            CatalogueCheck(*catalogue.store, files, tasks, "gs://b", scratch.path(), options).Run();
        ours.push_back(Seconds(start));
        // CPU time can exceed the elapsed time when several workers are busy at once.
        cpu.push_back(CpuSeconds() - cpuStart);
        if (!result.problems.empty() || result.episodes != 3000)
            throw std::runtime_error("the check did not pass: " + result.problems.front().Line());
        state.SetIterationTime(ours.back());
    }
    state.counters["check_s"] = Median(ours);
    state.counters["reading_s"] = Median(reading);
    // Here our time is on top, the reverse of ratio_to_curl: 1.5 means the check took half as long
    // again as plain reading.
    state.counters["ratio_to_reading"] = Median(ours) / Median(reading);
    state.counters["opening_s"] = Median(opening);
    state.counters["ratio_to_opening"] = Median(ours) / Median(opening);
    state.counters["check_cpu_s"] = Median(cpu);  // all threads: the baselines run on one
}
// Three worker counts times two modes make six benchmarks, each of three rounds.
BENCHMARK(BM_Check1000Stories_VsReading)
    ->ArgsProduct({{1, 2, 6}, {0, 1}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A 58-page chapter (the demo's chapters one after another, twice) typeset with hyphenation
// ("en") against the same without ("zz": no dictionary), in the same run.
void BM_Typeset58Pages_HyphenatedVsNot(benchmark::State& state) {
    const ChapterText chapter = test::LongDemoChapter(KAVLO_DEMO_DIR);
    CairoTypesetter typesetter;
    EpisodeHeading hyphenated{"Bench", "Author", 1, "", "bench", "en"};
    // Copied so that the two headings differ in nothing but the language, which leaves hyphenation
    // as the difference being timed.
    EpisodeHeading plain = hyphenated;
    plain.language = "zz";
    std::vector<double> with, without;
    int pages = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The page count reported is that of the hyphenated text; the plain run's result is
        // dropped.
        pages = typesetter.Typeset(hyphenated, chapter).pages;
        with.push_back(Seconds(start));
        // The clock restarts so that the second time does not include the first typesetting.
        start = Clock::now();
        typesetter.Typeset(plain, chapter);
        without.push_back(Seconds(start));
        state.SetIterationTime(with.back());
    }
    state.counters["pages"] = pages;
    state.counters["hyphenated_s"] = Median(with);
    state.counters["plain_s"] = Median(without);
    // A ratio of 1.2 means that hyphenation adds a fifth to the typesetting time.
    state.counters["ratio_to_plain"] = Median(with) / Median(without);
}
// With five rounds the median is the third smallest time, so one slow round, such as a first one,
// does not shift it much.
BENCHMARK(BM_Typeset58Pages_HyphenatedVsNot)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
