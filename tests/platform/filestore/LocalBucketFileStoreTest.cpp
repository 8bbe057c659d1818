/*
 * Runs the folder-backed file store against real files in a temporary directory, and checks which
 * adapter a configuration selects. A test writes an object into the bucket folder, starts a
 * download and runs the task system until it is idle, since progress and completion arrive from
 * there and not from inside the call. It then compares the recorded result with what lies at the
 * destination. Failed and cancelled downloads must still complete, with an error or a cancelled
 * state, and must leave no file behind.
 */
#include <gtest/gtest.h>

#include "platform/filestore/DownloadRecorder.h"
#include "platform/filestore/FileStoreFactory.h"
#include "platform/filestore/HttpFileStore.h"
#include "platform/filestore/LocalBucketFileStore.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {
using namespace std::chrono_literals;
using test::DownloadRecorder;
using test::FilesIn;
using test::ReadFile;

class LocalBucketFileStoreTest : public ::testing::Test {
  protected:
    // The small chunk size makes a test file of a few hundred KiB span several chunks, so progress
    // can be seen to grow. The folder "files" is created here because the store does not create a
    // missing destination folder: it reports LocalIo.
    LocalBucketFileStoreTest() {
        options_ = LocalBucketFileStore::OptionsFromConfiguration(Configuration(), data_.path());
        options_.chunkBytes = 64 * 1024;
        store_ = std::make_unique<LocalBucketFileStore>(tasks_, options_);
        std::filesystem::create_directories(store_->BucketFolder("kavlo.appspot.com") / "story");
        std::filesystem::create_directories(data_ / "files");
    }

    // Starts a download and runs it to its end. The result must still be empty when DownloadToFile
    // returns, so a store that completes inside the call fails here even if the copy is right.
    DownloadRecorder Download(const std::string& object, const std::string& destination) {
        DownloadRecorder recorder;
        store_->DownloadToFile(object, destination, recorder.Progress(), recorder.Complete());
        EXPECT_FALSE(recorder.result) << "completion before the call returned";
        EXPECT_TRUE(tasks_.RunUntilIdle(10s));
        EXPECT_TRUE(recorder.result);
        EXPECT_FALSE(recorder.offMainThread);
        return recorder;
    }

    // Members are destroyed in reverse order, so store_ goes first, while the task system it was
    // given still exists.
    TaskSystem tasks_{2};
    test::TempDir data_;
    LocalBucketFileStore::Options options_;
    std::unique_ptr<LocalBucketFileStore> store_;
};

TEST_F(LocalBucketFileStoreTest, BucketsAreFoldersInTheDataFolderByDefault) {
    EXPECT_EQ(store_->BucketFolder("kavlo.appspot.com"), data_ / "bucket" / "kavlo.appspot.com");
    // A configured localRoot is used as it stands, without the data folder in front of it.
    auto config = Configuration::FromText(R"({"filestore":{"localRoot":"/srv/buckets"}})");
    EXPECT_EQ(LocalBucketFileStore::OptionsFromConfiguration(config, data_.path()).root,
              "/srv/buckets");
}

TEST_F(LocalBucketFileStoreTest, TheConfigurationChoosesTheAdapter) {
    auto local = CreateFileStore(Configuration(), data_.path(), tasks_);
    EXPECT_NE(dynamic_cast<LocalBucketFileStore*>(local.get()), nullptr) << "the default";
    auto http = CreateFileStore(
        Configuration::FromText(
            R"({"filestore":{"kind":"http","baseUrl":"http://127.0.0.1:9/{host}"}})"),
        data_.path(), tasks_);
    EXPECT_NE(dynamic_cast<HttpFileStore*>(http.get()), nullptr);
    // A missing base URL is reported when the store is created, not at the first download. An
    // unknown kind throws as well and does not fall back to the local default.
    EXPECT_THROW(CreateFileStore(Configuration::FromText(R"({"filestore":{"kind":"http"}})"),
                                 data_.path(), tasks_),
                 std::invalid_argument)
        << "no base URL";
    EXPECT_THROW(CreateFileStore(Configuration::FromText(R"({"filestore":{"kind":"ftp"}})"),
                                 data_.path(), tasks_),
                 std::invalid_argument);
}

TEST_F(LocalBucketFileStoreTest, CopiesTheObjectWithProgressToTheDestination) {
    // 307205 bytes are four full chunks of 65536 and a last one of 45061, so the copy has to
    // handle a short final chunk.
    const std::string body = test::PatternBytes(300 * 1024 + 5);
    test::WriteFile(store_->BucketFolder("kavlo.appspot.com") / "story" / "ep 1.pdf", body);
    const auto destination = data_ / "files" / "ep1.pdf";
    // The object name holds a plain space and matches the file name unescaped. The destination is
    // given here as a file URL; other tests pass a bare path.
    auto recorder =
        Download("gs://kavlo.appspot.com/story/ep 1.pdf", "file:///" + destination.string());
    ASSERT_TRUE(recorder.result->Completed()) << recorder.result->message;
    EXPECT_EQ(ReadFile(destination), body);
    ASSERT_FALSE(recorder.progress.empty());
    // Strictly greater: a repeated byte count fails as much as a falling one.
    for (size_t i = 1; i < recorder.progress.size(); ++i)
        EXPECT_GT(recorder.progress[i].first, recorder.progress[i - 1].first);
    EXPECT_EQ(recorder.progress.back(), (test::Report{body.size(), body.size()}));
    // The exact listing also shows that no temporary file stays beside the finished one.
    EXPECT_EQ(FilesIn(data_ / "files"), std::vector<std::string>{"ep1.pdf"});
}

TEST_F(LocalBucketFileStoreTest, FailuresFaultAndLeaveNothingAtTheDestination) {
    // The bucket folder is data_/bucket/kavlo.appspot.com, so "../../secret.txt" would lead to
    // this file. It exists so that the case must end in InvalidUrl and cannot pass merely because
    // nothing was found.
    test::WriteFile(data_ / "secret.txt", "outside the bucket");
    test::WriteFile(store_->BucketFolder("kavlo.appspot.com") / "ok.pdf", "%PDF");
    struct Case {
        std::string object;
        std::string destination;
        FileStoreError error;
    };
    const std::string files = (data_ / "files").string();
    // "story" exists but is a folder, which counts as no object. "nope" was never created, so a
    // good object still fails on the local side. The last destination is a relative path and is
    // refused as a URL error.
    const std::vector<Case> cases = {
        {"gs://kavlo.appspot.com/missing.pdf", files + "/a.pdf", FileStoreError::ObjectNotFound},
        {"gs://kavlo.appspot.com/story", files + "/b.pdf", FileStoreError::ObjectNotFound},
        {"gs://other-bucket/ok.pdf", files + "/c.pdf", FileStoreError::ObjectNotFound},
        {"gs://kavlo.appspot.com/../../secret.txt", files + "/d.pdf", FileStoreError::InvalidUrl},
        {"gs://kavlo.appspot.com/ok.pdf", files + "/nope/e.pdf", FileStoreError::LocalIo},
        {"gs://kavlo.appspot.com/ok.pdf", "files/f.pdf", FileStoreError::InvalidUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object + " -> " + c.destination);
        auto recorder = Download(c.object, c.destination);
        EXPECT_TRUE(recorder.result->Faulted());
        EXPECT_EQ(recorder.result->error, c.error) << recorder.result->message;
        EXPECT_NE(recorder.result->message.find(c.object), std::string::npos);
    }
    EXPECT_TRUE(FilesIn(data_ / "files").empty());
}

TEST_F(LocalBucketFileStoreTest, AFolderThatCannotBeWrittenFaults) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    test::WriteFile(store_->BucketFolder("kavlo.appspot.com") / "ok.pdf", "%PDF");
    const auto locked = data_ / "locked";
    std::filesystem::create_directories(locked);
    // Read and execute let the folder be entered and listed, but no file can be created in it.
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto recorder = Download("gs://kavlo.appspot.com/ok.pdf", (locked / "ok.pdf").string());
    EXPECT_EQ(recorder.result->error, FileStoreError::LocalIo) << recorder.result->message;
    // Full rights come back before the folder is listed and the temporary directory is cleaned up.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_TRUE(FilesIn(locked).empty());
}

TEST_F(LocalBucketFileStoreTest, ACancelledTokenEndsTheDownloadCancelled) {
    test::WriteFile(store_->BucketFolder("kavlo.appspot.com") / "ok.pdf",
                    test::PatternBytes(1 << 20));
    // Cancelling before the call keeps the outcome independent of timing. Completion still
    // arrives, marked as cancelled, and no progress comes before it.
    CancellationToken cancel;
    cancel.Cancel();
    DownloadRecorder recorder;
    store_->DownloadToFile("gs://kavlo.appspot.com/ok.pdf", (data_ / "files" / "ok.pdf").string(),
                           recorder.Progress(), recorder.Complete(), cancel);
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_TRUE(recorder.result->Cancelled());
    EXPECT_TRUE(recorder.progress.empty());
    EXPECT_TRUE(FilesIn(data_ / "files").empty());
}

}  // namespace
}  // namespace kavlo
