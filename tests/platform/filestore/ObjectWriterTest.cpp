// The writing side of both file stores, and the S3 store's reading side, against a real
// S3-compatible server that checks request signatures.
#include <gtest/gtest.h>

#include "DownloadRecorder.h"
#include "platform/filestore/ContentHash.h"
#include "platform/filestore/LocalBucketObjectWriter.h"
#include "platform/filestore/S3FileStore.h"
#include "platform/filestore/S3ObjectWriter.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"
#include "support/S3Server.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// The space in the name makes the writers deal with escaping: it stays a space in a file name and
// becomes %20 in a URL.
const std::string kObject = "gs://kavlo/episodes/tide/ep 1.pdf";

// Put, stat, put again, delete: what every writer does the same way.
void RoundTrip(ObjectWriter& writer, const fs::path& scratch) {
    // 300000 bytes and the three of "end" give the 300003 expected below for both progress and
    // size.
    WriteFile(scratch / "one", std::string(300000, 'a') + "end");
    const std::string hash = *Sha256OfFile(scratch / "one");
    ObjectInfo info;
    // The object must be absent at the start. Stat answers Ok with exists false in that case, so
    // callers have to read the flag and not just the result.
    ASSERT_TRUE(writer.Stat(kObject, info).Ok());
    EXPECT_FALSE(info.exists);

    int64_t lastProgress = 0;
    // The callback receives a running total, not the size of each step, so its last value equals
    // the file size.
    const ObjectResult put = writer.Put(kObject, scratch / "one", hash, "application/pdf",
                                        [&](int64_t sent) { lastProgress = sent; });
    ASSERT_TRUE(put.Ok()) << put.message;
    EXPECT_EQ(lastProgress, 300003);
    ASSERT_TRUE(writer.Stat(kObject, info).Ok());
    EXPECT_TRUE(info.exists);
    EXPECT_EQ(info.size, 300003);
    EXPECT_EQ(info.sha256, hash);

    // The second body is shorter on purpose: bytes or a hash left over from the first would show
    // in the size of 7 or in the digest. An empty content type and a null progress callback are
    // accepted too.
    WriteFile(scratch / "two", "shorter");
    ASSERT_TRUE(writer.Put(kObject, scratch / "two", Sha256Hex("shorter"), "", nullptr).Ok());
    ASSERT_TRUE(writer.Stat(kObject, info).Ok());
    EXPECT_EQ(info.size, 7);
    EXPECT_EQ(info.sha256, Sha256Hex("shorter"));

    ASSERT_TRUE(writer.Delete(kObject).Ok());
    ASSERT_TRUE(writer.Stat(kObject, info).Ok());
    EXPECT_FALSE(info.exists);
    EXPECT_TRUE(writer.Delete(kObject).Ok()) << "removing what is gone is no error";
    // A path that climbs out of the bucket is refused as an invalid URL, although the source file
    // exists.
    EXPECT_EQ(writer.Put("gs://kavlo/../x", scratch / "two", "", "", nullptr).error,
              FileStoreError::InvalidUrl);
}

TEST(LocalBucketObjectWriter, PutsStatsAndDeletesFilesInTheBucketFolder) {
    test::TempDir dir;
    LocalBucketObjectWriter writer(dir / "bucket", true);
    RoundTrip(writer, dir.path());
    // The test never creates these folders, so the writer made them for the object, and they stay
    // after the object is deleted.
    EXPECT_TRUE(fs::is_directory(dir / "bucket/kavlo/episodes/tide"));
}

// Each test runs KAVLO_START_S3 before it calls Settings, which takes the endpoint and the keys
// from server_.
class S3Store : public ::testing::Test {
  protected:
    S3Settings Settings(bool virtualHost = false) const {
        S3Settings settings;
        settings.endpoint = virtualHost ? server_.VirtualHostEndpoint() : server_.Endpoint();
        settings.virtualHost = virtualHost;
        settings.accessKeyId = server_.keyId();
        settings.secretAccessKey = server_.secret();
        return settings;
    }
    // Downloads `object` through the app's side of the store.
    DownloadResult Download(const S3Settings& settings, const std::string& object,
                            const fs::path& to) {
        // The store and the recorder are local, so the loop below must not end before the result
        // is there. DrainMain delivers the callbacks on this thread, and the wait of 20 ms keeps
        // the loop from spinning.
        S3FileStore store(tasks_, settings, {});
        test::DownloadRecorder recorder;
        store.DownloadToFile(object, to.string(), recorder.Progress(), recorder.Complete());
        while (!recorder.result) {
            tasks_.DrainMain();
            tasks_.WaitForActivity(std::chrono::milliseconds(20));
        }
        return *recorder.result;
    }

    test::S3Server server_;
    test::TempDir dir_;
    TaskSystem tasks_{2};
};

TEST_F(S3Store, SignedRequestsPutStatDeleteAndReadObjectsPathStyle) {
    KAVLO_START_S3(server_);
    S3ObjectWriter writer(Settings(), {});
    RoundTrip(writer, dir_.path());

    // RoundTrip ends with the object deleted, so it has to be put again before it can be
    // downloaded.
    WriteFile(dir_ / "episode", "%PDF-1.4 a whole episode");
    ASSERT_TRUE(writer
                    .Put(kObject, dir_ / "episode", *Sha256OfFile(dir_ / "episode"),
                         "application/pdf", nullptr)
                    .Ok());
    const DownloadResult got = Download(Settings(), kObject, dir_ / "copy.pdf");
    ASSERT_TRUE(got.Completed()) << got.message;
    EXPECT_EQ(ReadFile(dir_ / "copy.pdf"), "%PDF-1.4 a whole episode");
    // A missing object gets its own error here, not the general HttpStatus that a refused request
    // gets.
    EXPECT_EQ(Download(Settings(), "gs://kavlo/none.pdf", dir_ / "none.pdf").error,
              FileStoreError::ObjectNotFound);
}

// A wrong secret is refused for writing and for reading, and it shows in no message.
TEST_F(S3Store, AWrongSecretIsRefusedAndNamedNowhere) {
    KAVLO_START_S3(server_);
    S3Settings wrong = Settings();
    // The key id stays right and just the secret differs, so the server gets as far as comparing
    // signatures and answers SignatureDoesNotMatch.
    wrong.secretAccessKey = "WrongSecret" + server_.secret().substr(0, 8) + "Zz9";
    WriteFile(dir_ / "episode", "bytes");
    S3ObjectWriter writer(wrong, {});
    const ObjectResult put =
        writer.Put(kObject, dir_ / "episode", Sha256Hex("bytes"), "application/pdf", nullptr);
    EXPECT_EQ(put.error, FileStoreError::HttpStatus);
    EXPECT_EQ(put.httpStatus, 403);
    EXPECT_NE(put.message.find("SignatureDoesNotMatch"), std::string::npos) << put.message;
    ObjectInfo info;
    // A refused Stat must be an error with its status. Were it reported as Ok with exists false, a
    // caller would take a forbidden object for an absent one.
    const ObjectResult stat = writer.Stat(kObject, info);
    EXPECT_EQ(stat.httpStatus, 403);
    const DownloadResult read = Download(wrong, kObject, dir_ / "copy.pdf");
    EXPECT_TRUE(read.Faulted());
    EXPECT_EQ(read.httpStatus, 403);
    // Both the secret that was used and the server's real one are searched for, in the error
    // messages and in the Describe texts.
    for (const std::string& text :
         {put.message, stat.message, read.message, writer.Describe(), wrong.Describe()}) {
        EXPECT_EQ(text.find(wrong.secretAccessKey), std::string::npos) << text;
        EXPECT_EQ(text.find(server_.secret()), std::string::npos) << text;
    }
    // The failed download must not leave the server's error body or an empty file at the
    // destination.
    EXPECT_FALSE(fs::exists(dir_ / "copy.pdf"));
}

// Virtual-host addressing: BUCKET.s3.localhost. This server checks signatures of path-style
// requests only, so the bucket is written and read as a public one.
TEST_F(S3Store, VirtualHostAddressingReachesTheBucketByItsHostName) {
    KAVLO_START_S3(server_);
    // With both keys cleared the requests go out unsigned.
    S3Settings settings = Settings(/*virtualHost=*/true);
    settings.accessKeyId.clear();
    settings.secretAccessKey.clear();
    // The bucket "kavlo" moves from the path to the front of the host name, so the path starts at
    // "/episodes" and the space is escaped.
    EXPECT_EQ(*settings.UrlOf(kObject, nullptr),
              "http://kavlo.s3.localhost:" + std::to_string(server_.port()) +
                  "/episodes/tide/ep%201.pdf");
    WriteFile(dir_ / "episode", "public bytes");
    S3ObjectWriter writer(settings, {});
    const ObjectResult put =
        writer.Put(kObject, dir_ / "episode", Sha256Hex("public bytes"), "", nullptr);
    ASSERT_TRUE(put.Ok()) << put.message;
    // Where path-style finds it too: the same bucket.
    const DownloadResult got = Download(Settings(), kObject, dir_ / "copy.pdf");
    ASSERT_TRUE(got.Completed()) << got.message;
    EXPECT_EQ(ReadFile(dir_ / "copy.pdf"), "public bytes");
    // The download before this one went by path; this one also reads through the virtual host.
    ASSERT_TRUE(Download(settings, kObject, dir_ / "again.pdf").Completed());
}

TEST(S3Settings, ReadsTheConfigurationAndRefusesWhatItCannotUse) {
    // For a refused configuration, refusal is a piece of text the exception message must contain,
    // so the user learns which setting is wrong.
    struct Case {
        const char* json;
        const char* refusal;  // nullptr: accepted
    };
    // An access key id without its secret is "incomplete" and does not quietly turn into unsigned
    // access. The region "a:b" would add a field to the colon-separated string that SigV4 builds.
    const Case cases[] = {
        {R"({"filestore": {"s3": {"endpoint": "http://127.0.0.1:9000/"}}})", nullptr},
        {R"({"filestore": {"s3": {"endpoint": "ftp://x"}}})", "endpoint"},
        {R"({"filestore": {"s3": {"endpoint": "https://s3.example", "addressing": "dns"}}})",
         "addressing"},
        {R"({"filestore": {"s3": {"endpoint": "https://s3.example", "accessKeyId": "AK"}}})",
         "incomplete"},
        {R"({"filestore": {"s3": {"endpoint": "https://s3.example", "region": "a:b"}}})", "region"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Configuration config = Configuration::FromText(c.json);
        if (!c.refusal) {
            const S3Settings s = S3Settings::FromConfiguration(config);
            // The trailing slash is dropped, because UrlOf puts its own slash after the endpoint.
            // Without a region us-east-1 is used, and without keys requests are not signed.
            EXPECT_EQ(s.endpoint, "http://127.0.0.1:9000");
            EXPECT_EQ(s.region, "us-east-1");
            EXPECT_FALSE(s.Signed());
            continue;
        }
        // Reaching the line after the call means nothing was thrown. ADD_FAILURE records that and
        // lets the remaining cases run.
        try {
            S3Settings::FromConfiguration(config);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
    // The environment wins over the file for both keys: FileKey and FileSecret below must not come
    // through.
    setenv("KAVLO_S3_ACCESS_KEY_ID", "FromEnv", 1);
    setenv("KAVLO_S3_SECRET_ACCESS_KEY", "EnvSecret123", 1);
    const S3Settings s = S3Settings::FromConfiguration(Configuration::FromText(
        R"({"filestore": {"s3": {"endpoint": "https://s3.example", "bucket": "books",
            "accessKeyId": "FileKey", "secretAccessKey": "FileSecret", "region": "eu-west-3"}}})"));
    // Removed right after the read, so that later tests in the same process do not pick up these
    // keys.
    unsetenv("KAVLO_S3_ACCESS_KEY_ID");
    unsetenv("KAVLO_S3_SECRET_ACCESS_KEY");
    EXPECT_EQ(s.accessKeyId, "FromEnv");
    EXPECT_EQ(s.secretAccessKey, "EnvSecret123");
    EXPECT_EQ(s.SigV4(), "aws:amz:eu-west-3:s3");
    // A configured bucket takes the place of the host in the gs URL: "any-host" disappears and
    // "books" becomes the first path segment.
    EXPECT_EQ(*s.UrlOf("gs://any-host/a/b.pdf", nullptr), "https://s3.example/books/a/b.pdf");
    EXPECT_EQ(s.Describe().find("EnvSecret123"), std::string::npos);
}

}  // namespace
}  // namespace kavlo
