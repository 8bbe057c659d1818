/*
 * Runs the HTTP file store against a local test server that can be slow, cut a body short, stall
 * or stop. A download is started with handlers, and the task system is then pumped until idle,
 * which is when the handlers are called on the test's thread. The tests compare the recorded
 * reports, the file at the destination and the rest of the folder, since a download that does not
 * complete may leave nothing behind. Progress must end before the single completion.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/filestore/DownloadRecorder.h"
#include "platform/filestore/HttpFileStore.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace kavlo {
namespace {
using namespace std::chrono_literals;
using test::DownloadRecorder;
using test::FilesIn;
using test::ReadFile;

// The member order matters. store_ is declared last because its options need the running server's
// address and it refers to tasks_; it is therefore destroyed first, while the task system, the
// server and the folder still exist.
class HttpFileStoreTest : public ::testing::Test {
  protected:
    HttpFileStoreTest() : store_(tasks_, Options(server_.BaseUrl() + "/{host}")) {}

    static HttpFileStore::Options Options(std::string baseUrl) {
        HttpFileStore::Options options;
        options.baseUrl = std::move(baseUrl);
        // libcurl averages the speed over the last few seconds: a limit well above a trickle
        // makes a stalled body fail after about lowSpeedTime.
        options.transfer.lowSpeedLimit = 50 * 1024;
        // Kept short so that the stall test ends after about a second; a body that keeps flowing
        // above the limit is not affected.
        options.transfer.lowSpeedTime = 1s;
        options.transfer.connectTimeout = 5s;
        return options;
    }

    // Runs one download to its end and checks what holds for every outcome: completion comes later
    // than the starting call, handlers stay on the calling thread, and no progress follows
    // completion. The recorder is local, which works because the download is over before it is
    // returned.
    DownloadRecorder Download(FileStore& store, const std::string& object,
                              const std::filesystem::path& destination,
                              std::optional<CancellationToken> cancel = std::nullopt) {
        DownloadRecorder recorder;
        store.DownloadToFile(object, "file://" + destination.string(), recorder.Progress(),
                             recorder.Complete(), cancel);
        EXPECT_FALSE(recorder.result) << "completion before the call returned";
        // Pumps the queued work on this thread; without it no handler would run. The limit turns a
        // download that hangs into a failure.
        EXPECT_TRUE(tasks_.RunUntilIdle(20s));
        EXPECT_TRUE(recorder.result) << "no completion";
        EXPECT_FALSE(recorder.offMainThread);
        EXPECT_FALSE(recorder.progressAfterCompletion);
        return recorder;
    }

    TaskSystem tasks_{4};
    test::TestHttpServer server_;
    test::TempDir dir_;
    HttpFileStore store_;
};

TEST_F(HttpFileStoreTest, ProgressArrivesInOrderWithTheTotalAndEndsWithTheWholeFile) {
    const std::string body = test::PatternBytes(600 * 1024);
    test::TestHttpServer::Route route;
    route.body = body;
    // 600 KiB in pieces of 64 KiB every 60 ms is about 1 MiB per second, well above the low-speed
    // limit, so the pacing does not count as a stall.
    route.chunkBytes = 64 * 1024;
    route.chunkDelay = 60ms;  // ten pieces, slow enough for several reports
    server_.Set("/bucket/episodes/ep 1.pdf", route);

    const auto destination = dir_ / "ep1.pdf";
    auto recorder = Download(store_, "gs://bucket/episodes/ep 1.pdf", destination);
    ASSERT_TRUE(recorder.result->Completed()) << recorder.result->message;
    EXPECT_EQ(recorder.result->httpStatus, 200);
    EXPECT_EQ(recorder.result->bytesTransferred, static_cast<int64_t>(body.size()));
    EXPECT_EQ(ReadFile(destination), body);
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"ep1.pdf"}) << "temporary file left";

    ASSERT_GE(recorder.progress.size(), 3u);
    for (size_t i = 0; i < recorder.progress.size(); ++i) {
        EXPECT_EQ(recorder.progress[i].second, static_cast<int64_t>(body.size()));
        if (i > 0) {
            // Strictly greater: a report that repeats the previous byte count is an error too.
            EXPECT_GT(recorder.progress[i].first, recorder.progress[i - 1].first);
        }
    }
    EXPECT_EQ(recorder.progress.back().first, static_cast<int64_t>(body.size()));
    // The server counts by decoded path, so the name is given with its space.
    EXPECT_EQ(server_.RequestCount("/bucket/episodes/ep 1.pdf"), 1u);
}

TEST_F(HttpFileStoreTest, ABodyWithoutALengthReportsAnUnknownTotalThenTheReceivedSize) {
    test::TestHttpServer::Route route;
    route.body = test::PatternBytes(300 * 1024);
    // Without an announced length the store cannot know the total in advance, so it reports -1
    // until the body has ended.
    route.announceLength = false;
    route.chunkBytes = 32 * 1024;
    route.chunkDelay = 30ms;
    server_.Set("/bucket/chunked.pdf", route);
    const auto destination = dir_ / "chunked.pdf";
    auto recorder = Download(store_, "gs://bucket/chunked.pdf", destination);
    ASSERT_TRUE(recorder.result->Completed()) << recorder.result->message;
    EXPECT_EQ(ReadFile(destination).size(), 300u * 1024);
    // At least two reports are needed, or the first and last one checked below would be the same.
    ASSERT_GE(recorder.progress.size(), 2u);
    EXPECT_EQ(recorder.progress.front().second, -1);
    EXPECT_EQ(recorder.progress.back(), (test::Report{300 * 1024, 300 * 1024}));
}

TEST_F(HttpFileStoreTest, AnEmptyObjectCompletesWithAZeroTotal) {
    server_.ServeBody("/bucket/empty.pdf", "");
    const auto destination = dir_ / "empty.pdf";
    auto recorder = Download(store_, "gs://bucket/empty.pdf", destination);
    ASSERT_TRUE(recorder.result->Completed()) << recorder.result->message;
    EXPECT_TRUE(std::filesystem::exists(destination));
    ASSERT_FALSE(recorder.progress.empty());
    // A total of 0 is a known size, unlike -1, and the report is sent although no byte arrived.
    EXPECT_EQ(recorder.progress.back(), (test::Report{0, 0}));
}

// Every way a download can fail ends as a fault with a readable message, leaves nothing at the
// destination (not even a temporary file) and keeps an older file there as it was.
TEST_F(HttpFileStoreTest, FailuresFaultAndLeaveNothingAtTheDestination) {
    const std::string body = test::PatternBytes(256 * 1024);
    server_.ServeStatus("/bucket/forbidden.pdf", 403);
    server_.ServeStatus("/bucket/broken.pdf", 500);
    test::TestHttpServer::Route cut;
    cut.body = body;
    // The connection delivers 100 of the 256 KiB. The status was already 200, so only the missing
    // bytes reveal the failure.
    cut.cutAfter = 100 * 1024;
    server_.Set("/bucket/cut.pdf", cut);
    test::TestHttpServer::Route stall;
    stall.body = body;
    // After 16 KiB nothing more comes, and the average speed sinks below the limit until the
    // transfer is given up as Stalled.
    stall.stallAfter = 16 * 1024;
    server_.Set("/bucket/stall.pdf", stall);
    server_.ServeBody("/bucket/fine.pdf", body);

    // Nothing listens on this port, so the connection is refused and there is no HTTP status to
    // report.
    const int refusedPort = test::TestHttpServer::UnusedPort();
    HttpFileStore refusing(tasks_, Options("http://127.0.0.1:" + std::to_string(refusedPort)));
    // A plain file where one case below needs a folder, so its destination cannot be created.
    test::WriteFile(dir_ / "not-a-folder", "x");

    struct Case {
        const char* name;
        FileStore* store;
        std::string object;
        std::filesystem::path destination;
        FileStoreError error;
        int httpStatus;
    };
    // httpStatus is the server's answer, or 0 if there was none. The cut and stalled cases carry
    // 200 because the headers arrived before the body failed.
    const std::vector<Case> cases = {
        {"missing", &store_, "gs://bucket/missing.pdf", dir_ / "missing.pdf",
         FileStoreError::ObjectNotFound, 404},
        {"forbidden", &store_, "gs://bucket/forbidden.pdf", dir_ / "forbidden.pdf",
         FileStoreError::HttpStatus, 403},
        {"server error", &store_, "gs://bucket/broken.pdf", dir_ / "broken.pdf",
         FileStoreError::HttpStatus, 500},
        {"refused", &refusing, "gs://bucket/fine.pdf", dir_ / "refused.pdf",
         FileStoreError::Network, 0},
        {"cut short", &store_, "gs://bucket/cut.pdf", dir_ / "cut.pdf", FileStoreError::Truncated,
         200},
        {"stalled", &store_, "gs://bucket/stall.pdf", dir_ / "stall.pdf", FileStoreError::Stalled,
         200},
        {"folder missing", &store_, "gs://bucket/fine.pdf", dir_ / "nope" / "fine.pdf",
         FileStoreError::LocalIo, 0},
        {"folder is a file", &store_, "gs://bucket/fine.pdf", dir_ / "not-a-folder" / "fine.pdf",
         FileStoreError::LocalIo, 0},
        {"outside the bucket", &store_, "gs://bucket/../etc/passwd", dir_ / "passwd",
         FileStoreError::InvalidUrl, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on across the cases, so each one compares it with its own starting
        // value.
        const size_t requestsBefore = server_.TotalRequests();
        auto recorder = Download(*c.store, c.object, c.destination);
        ASSERT_TRUE(recorder.result);
        EXPECT_TRUE(recorder.result->Faulted());
        EXPECT_EQ(recorder.result->error, c.error) << recorder.result->message;
        EXPECT_EQ(recorder.result->httpStatus, c.httpStatus);
        // The message must name the object, so that a log line alone tells which download failed.
        EXPECT_NE(recorder.result->message.find(c.object), std::string::npos)
            << recorder.result->message;
        EXPECT_FALSE(std::filesystem::exists(c.destination));
        // Bad addresses and unwritable destinations have to be found before the transfer starts,
        // so the server must not see a request.
        if (c.error == FileStoreError::LocalIo || c.error == FileStoreError::InvalidUrl) {
            EXPECT_EQ(server_.TotalRequests(), requestsBefore)
                << "no request when nothing can be written";
        }
    }
    // Only the file written by this test remains; any temporary file left by one of the cases
    // would show up here.
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"not-a-folder"});

    // An older file at the destination survives a failed download untouched.
    test::WriteFile(dir_ / "kept.pdf", "old episode");
    // 100 KiB do arrive in this download, so the old content survives only if the body is not
    // written straight over the destination.
    auto recorder = Download(store_, "gs://bucket/cut.pdf", dir_ / "kept.pdf");
    EXPECT_TRUE(recorder.result->Faulted());
    EXPECT_EQ(ReadFile(dir_ / "kept.pdf"), "old episode");
}

TEST_F(HttpFileStoreTest, TwoDownloadsOfOneObjectToOneFileBothComplete) {
    const std::string body = test::PatternBytes(512 * 1024);
    // Kept apart from dir_, whose listing at the end must show the downloaded file alone.
    test::TempDir served;  // the server streams the object from a file
    test::WriteFile(served / "same.pdf", body);
    test::TestHttpServer::Route route;
    route.file = served / "same.pdf";
    route.chunkBytes = 64 * 1024;
    route.chunkDelay = 10ms;
    server_.Set("/bucket/same.pdf", route);
    const auto destination = dir_ / "same.pdf";
    // Both downloads are started before the tasks are pumped, so they overlap, and each has its
    // own recorder.
    DownloadRecorder first, second;
    store_.DownloadToFile("gs://bucket/same.pdf", "file://" + destination.string(),
                          first.Progress(), first.Complete());
    // One more slash than in the first call. Both spellings name the same local path, so the two
    // downloads compete for one destination.
    store_.DownloadToFile("gs://bucket/same.pdf", "file:///" + destination.string(),
                          second.Progress(), second.Complete());
    ASSERT_TRUE(tasks_.RunUntilIdle(20s));
    ASSERT_TRUE(first.result && second.result);
    EXPECT_TRUE(first.result->Completed()) << first.result->message;
    EXPECT_TRUE(second.result->Completed()) << second.result->message;
    // Two requests show that the second download is a transfer of its own and not attached to the
    // first.
    EXPECT_EQ(server_.RequestCount("/bucket/same.pdf"), 2u);
    // The pattern would differ if the two transfers had mixed their pieces in one file.
    EXPECT_EQ(ReadFile(destination), body);
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"same.pdf"});
}

TEST_F(HttpFileStoreTest, ACancelledDownloadEndsCancelledWithNothingLeft) {
    test::TestHttpServer::Route stall;
    stall.body = test::PatternBytes(256 * 1024);
    // The server sends 64 of the 256 KiB and then nothing, so the download cannot complete before
    // the cancellation takes effect.
    stall.stallAfter = 64 * 1024;
    server_.Set("/bucket/slow.pdf", stall);
    CancellationToken cancel;
    DownloadRecorder recorder;
    const auto destination = dir_ / "slow.pdf";
    // The first progress report cancels the download from inside its own handler. The token passed
    // to the store has to share its state with the local one for this to work. The destination is
    // a plain absolute path here, which is accepted like a file URL.
    store_.DownloadToFile(
        "gs://bucket/slow.pdf", destination.string(), [&](int64_t, int64_t) { cancel.Cancel(); },
        recorder.Complete(), cancel);
    ASSERT_TRUE(tasks_.RunUntilIdle(20s));
    ASSERT_TRUE(recorder.result);
    EXPECT_TRUE(recorder.result->Cancelled()) << recorder.result->message;
    // The code must be Cancelled and not Stalled, although the body has stopped as well.
    EXPECT_EQ(recorder.result->error, FileStoreError::Cancelled);
    EXPECT_TRUE(FilesIn(dir_.path()).empty());
}

TEST_F(HttpFileStoreTest, ObjectPathsArePercentEncodedPerSegment) {
    // Slashes between segments stay, while the space becomes %20 and the # becomes %23.
    EXPECT_EQ(store_.HttpUrlOf("gs://kavlo.appspot.com/story 1/Ep#1.pdf"),
              server_.BaseUrl() + "/kavlo.appspot.com/story%201/Ep%231.pdf");
    // Without {host} the bucket name does not appear in the address. The base URL's trailing slash
    // is not doubled, and the "." segment drops out.
    HttpFileStore plain(tasks_, Options("https://cdn.example.org/files/"));
    EXPECT_EQ(plain.HttpUrlOf("gs://b/a/./b.pdf"), "https://cdn.example.org/files/a/b.pdf");
    EXPECT_FALSE(plain.HttpUrlOf("gs://b/../x.pdf"));
    // An unusable base URL is reported when the store is built, not at the first download.
    EXPECT_THROW(HttpFileStore(tasks_, Options("ftp://x")), std::invalid_argument);
    EXPECT_THROW(HttpFileStore(tasks_, Options("")), std::invalid_argument);

    // The encoded request reaches the object (the server decodes the path).
    server_.ServeBody("/bucket/story 1/Ep#1.pdf", "%PDF-1.4 tiny");
    // An unencoded # would start a fragment, which HTTP clients do not send, and the server would
    // look for "Ep" instead.
    auto recorder = Download(store_, "gs://bucket/story 1/Ep#1.pdf", dir_ / "e.pdf");
    ASSERT_TRUE(recorder.result->Completed()) << recorder.result->message;
    EXPECT_EQ(ReadFile(dir_ / "e.pdf"), "%PDF-1.4 tiny");
}

TEST_F(HttpFileStoreTest, DestroyingTheStoreCancelsARunningDownload) {
    test::TestHttpServer::Route stall;
    stall.body = test::PatternBytes(256 * 1024);
    stall.stallAfter = 1024;
    server_.Set("/bucket/stuck.pdf", stall);
    DownloadRecorder recorder;
    auto options = Options(server_.BaseUrl() + "/{host}");
    // Far longer than the test waits, so the low-speed limit cannot end the transfer and only
    // destroying the store can.
    options.transfer.lowSpeedTime = 60s;
    // Held by pointer so that it can be destroyed in mid-download while tasks_ and the recorder
    // live on.
    auto store = std::make_unique<HttpFileStore>(tasks_, options);
    bool started = false;
    store->DownloadToFile(
        "gs://bucket/stuck.pdf", (dir_ / "stuck.pdf").string(),
        [&](int64_t, int64_t) { started = true; }, recorder.Complete());
    while (server_.RequestCount("/bucket/stuck.pdf") == 0) std::this_thread::sleep_for(5ms);
    const auto before = std::chrono::steady_clock::now();
    // Destruction starts once the server has seen the request, so a transfer really is open. It
    // must break that off instead of waiting for the stalled body.
    store.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // The completion is still delivered through the task system after the store is gone, so
    // whatever its handler captures must outlive the store.
    ASSERT_TRUE(tasks_.RunUntilIdle(5s));
    ASSERT_TRUE(recorder.result);
    EXPECT_TRUE(recorder.result->Cancelled());
    EXPECT_TRUE(FilesIn(dir_.path()).empty());
}

TEST_F(HttpFileStoreTest, AServerStoppedAndRestartedServesAgain) {
    // The route is set only once, so it has to survive the stop and the restart.
    server_.ServeBody("/bucket/a.pdf", "abc");
    server_.Stop();
    auto refused = Download(store_, "gs://bucket/a.pdf", dir_ / "a.pdf");
    EXPECT_EQ(refused.result->error, FileStoreError::Network);
    // store_ keeps the base URL it was built with, so the server must come back on the same port
    // for the next download to reach it.
    server_.Restart();
    auto served = Download(store_, "gs://bucket/a.pdf", dir_ / "a.pdf");
    EXPECT_TRUE(served.result->Completed()) << served.result->message;
    EXPECT_EQ(ReadFile(dir_ / "a.pdf"), "abc");
}

}  // namespace
}  // namespace kavlo
