/*
 * Runs CachingImageDownloader against a local HTTP server, a bucket file store and a cache folder
 * in a temporary directory. Start issues one Fetch and lets its callback fill a shared Answer; Get
 * also runs the task system until it is idle and checks that one answer came on the calling
 * thread. Request counts on the server and files in the cache folder show whether a picture came
 * from memory, disk or the network. MakeDownloader replaces the downloader but leaves the disk
 * cache, so it stands for a later run of the app.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/filestore/LocalBucketFileStore.h"
#include "platform/images/CachingImageDownloader.h"
#include "platform/images/TestPictures.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace kavlo {
namespace {
using namespace std::chrono_literals;

// What one Fetch answered, and whether it answered before returning.
struct Answer {
    // Empty until the callback runs, which tells a request that was dropped from one that failed.
    std::optional<PictureResult> result;
    bool beforeReturn = false;
    // Set by Start once Fetch is back; the callback reads it to work out beforeReturn.
    bool returned = false;
    bool offMain = false;
    // A count and not a flag, so that a second callback for the same request is noticed.
    int calls = 0;
};

class ImageDownloaderTest : public ::testing::Test {
  protected:
    // The bucket store has to exist before MakeDownloader runs, because the downloader is given a
    // plain pointer to it. Both are configured with the same picture-cache folder.
    ImageDownloaderTest() {
        bucket_ = std::make_unique<LocalBucketFileStore>(
            tasks_, LocalBucketFileStore::OptionsFromConfiguration(Configuration(),
                                                                   data_ / "picture-cache"));
        MakeDownloader();
    }

    // With the default empty path no folder of opened pictures is configured, and kavlo-opened
    // URLs are refused.
    void MakeDownloader(std::filesystem::path openedPictures = {}) {
        // The old downloader is destroyed before the new one is built, so two of them never work
        // on the cache folder at once.
        downloader_.reset();
        auto options = CachingImageDownloader::OptionsFromConfiguration(Configuration(),
                                                                        data_ / "picture-cache");
        options.transfer.lowSpeedTime = 2s;
        options.openedPictures = std::move(openedPictures);
        downloader_ = std::make_unique<CachingImageDownloader>(tasks_, bucket_.get(), options);
    }

    // Does not run the task system: right after it returns, only an answer given inside Fetch
    // itself can be present. The callback shares ownership of the Answer, so it has somewhere
    // valid to write even if the caller has dropped its own pointer.
    std::shared_ptr<Answer> Start(const std::string& url,
                                  ImageDownloader::FetchOptions options = {}) {
        auto answer = std::make_shared<Answer>();
        const auto main = std::this_thread::get_id();
        downloader_->Fetch(
            url,
            [answer, main](const PictureResult& r) {
                answer->result = r;
                // While Fetch is still running, returned is false and this becomes true; for an
                // answer delivered by a later task it becomes false.
                answer->beforeReturn = !answer->returned;
                answer->offMain = std::this_thread::get_id() != main;
                ++answer->calls;
            },
            options);
        answer->returned = true;
        return answer;
    }

    // Waits up to 10 seconds for the work to finish. Tests read result straight afterwards, which
    // relies on the callback having run.
    std::shared_ptr<Answer> Get(const std::string& url,
                                ImageDownloader::FetchOptions options = {}) {
        auto answer = Start(url, options);
        EXPECT_TRUE(tasks_.RunUntilIdle(10s));
        EXPECT_EQ(answer->calls, 1) << url;
        EXPECT_FALSE(answer->offMain);
        return answer;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // downloader goes before the bucket store it points to, and both go before the task system
    // they use.
    TaskSystem tasks_{4};
    test::TempDir data_;
    test::TestHttpServer server_;
    std::unique_ptr<LocalBucketFileStore> bucket_;
    std::unique_ptr<CachingImageDownloader> downloader_;
};

TEST_F(ImageDownloaderTest, APictureIsDownloadedDecodedAndThenServedFromMemory) {
    server_.ServeBody("/covers/a.png", test::Png(40, 30, 0x336699FF), "image/png");
    auto first = Get(server_.Url("/covers/a.png"));
    ASSERT_TRUE(first->result->Ok()) << first->result->message;
    EXPECT_FALSE(first->beforeReturn) << "a download answers later";
    EXPECT_EQ(first->result->texture->Width(), 40);
    EXPECT_EQ(first->result->texture->Height(), 30);
    EXPECT_EQ(first->result->texture->PixelAt(0, 0), 0x336699FFu);

    // Start is used here and not Get: no task has run since the call, so a result that is already
    // present can only have been given inside Fetch.
    auto again = Start(server_.Url("/covers/a.png"));
    EXPECT_TRUE(again->beforeReturn) << "a picture in memory is at hand";
    ASSERT_TRUE(again->result && again->result->Ok());
    // The handles compare equal, so the decoded texture is shared and the picture is not decoded a
    // second time.
    EXPECT_EQ(again->result->texture, first->result->texture);
    EXPECT_EQ(server_.RequestCount("/covers/a.png"), 1u);
}

TEST_F(ImageDownloaderTest, TheDiskCacheServesALaterRunWithTheServerStopped) {
    const std::string url = server_.Url("/covers/b.jpg");
    server_.ServeBody("/covers/b.jpg", test::Jpeg(64, 32, 0xFFFFFFFF), "image/jpeg");
    ASSERT_TRUE(Get(url)->result->Ok());
    const auto cacheFile = downloader_->CacheFileOf(url);
    EXPECT_EQ(cacheFile.parent_path(), data_ / "picture-cache");
    // A digest of 32 bytes written as two hex digits each makes 64 characters, which leaves no
    // room for an extension in the name.
    EXPECT_EQ(cacheFile.filename().string().size(), 64u) << "SHA-256 in hex";
    EXPECT_TRUE(std::filesystem::exists(cacheFile));

    // Stopping the server before the new downloader is made leaves the file on disk as the only
    // possible source.
    server_.Stop();
    MakeDownloader();  // a later run: nothing in memory
    auto later = Get(url);
    ASSERT_TRUE(later->result->Ok()) << later->result->message;
    EXPECT_EQ(later->result->texture->Width(), 64);
    EXPECT_EQ(server_.RequestCount("/covers/b.jpg"), 1u);
}

TEST_F(ImageDownloaderTest, ConcurrentRequestsForOneUrlShareOneDownload) {
    test::TestHttpServer::Route slow;
    slow.body = test::Png(8, 8, 0x00FF00FF);
    // The delay keeps the first download under way while the other two requests are made.
    slow.chunkDelay = 100ms;
    server_.Set("/icons/x.png", slow);
    std::vector<std::shared_ptr<Answer>> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(Start(server_.Url("/icons/x.png")));
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    for (const auto& a : answers) {
        ASSERT_EQ(a->calls, 1);
        ASSERT_TRUE(a->result->Ok());
        // One decoded texture goes to all three callers, so the decoding is shared as well as the
        // download.
        EXPECT_EQ(a->result->texture, answers[0]->result->texture);
    }
    EXPECT_EQ(server_.RequestCount("/icons/x.png"), 1u);
}

TEST_F(ImageDownloaderTest, PicturesFromTheBucketComeThroughTheFileStore) {
    // The host part of a gs URL names the bucket and the rest is the path inside its folder, so
    // this is where covers/c.png is looked up.
    const auto folder = bucket_->BucketFolder("kavlo.appspot.com") / "covers";
    std::filesystem::create_directories(folder);
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before it is fetched.
    std::ofstream(folder / "c.png", std::ios::binary) << test::Png(5, 6, 0xABCDEFFF);
    auto answer = Get("gs://kavlo.appspot.com/covers/c.png");
    ASSERT_TRUE(answer->result->Ok()) << answer->result->message;
    EXPECT_EQ(answer->result->texture->Height(), 6);
    // A picture from the bucket is cached on disk like a downloaded one, under a name derived from
    // its gs URL.
    EXPECT_TRUE(
        std::filesystem::exists(downloader_->CacheFileOf("gs://kavlo.appspot.com/covers/c.png")));
    auto missing = Get("gs://kavlo.appspot.com/covers/none.png");
    EXPECT_EQ(missing->result->error, ImageError::DownloadFailed);
}

// Pictures the app keeps of opened files are read from its own folder by their content's name,
// left where they are; no other name, path or file is reached through the scheme.
TEST_F(ImageDownloaderTest, OpenedPicturesAreReadOnlyFromTheAppsOwnFolder) {
    const auto own = data_ / "files" / "local";
    std::filesystem::create_directories(own);
    // A name that passes the form check: 64 lowercase hex digits, followed by the extension.
    const std::string name(64, 'a');
    std::ofstream(own / (name + ".png"), std::ios::binary) << test::Png(7, 9, 0x102030FF);
    std::ofstream(data_ / "outside.png", std::ios::binary) << test::Png(3, 3, 0x102030FF);
    const std::string linked(64, 'b');
    // The link's own name is well formed, so only a check of where the file really lies can refuse
    // it.
    std::filesystem::create_symlink(data_ / "outside.png", own / (linked + ".png"));

    const std::string url = std::string("kavlo-opened:") + name + ".png";
    // The downloader from the fixture has no folder of opened pictures, so even the URL of an
    // existing picture is refused.
    auto refused = Get(url);
    EXPECT_EQ(refused->result->error, ImageError::UnsupportedScheme) << "no folder configured";

    MakeDownloader(own);
    auto answer = Get(url);
    ASSERT_TRUE(answer->result->Ok()) << answer->result->message;
    EXPECT_EQ(answer->result->texture->Height(), 9);
    EXPECT_TRUE(std::filesystem::exists(own / (name + ".png"))) << "left where it was";
    EXPECT_FALSE(std::filesystem::exists(downloader_->CacheFileOf(url))) << "not cached again";

    // The two errors tell the stages apart. UnsupportedScheme means the name was refused by its
    // form: a path, uppercase digits, 63 digits instead of 64, or another extension.
    // DownloadFailed means the form was accepted but no file could be taken from the folder.
    const struct {
        std::string rest;
        ImageError error;
    } cases[] = {
        {"../../outside.png", ImageError::UnsupportedScheme},
        {(data_ / "outside.png").string(), ImageError::UnsupportedScheme},
        {std::string(64, 'A') + ".png", ImageError::UnsupportedScheme},
        {std::string(63, 'a') + ".png", ImageError::UnsupportedScheme},
        {name + ".gif", ImageError::UnsupportedScheme},
        {name + ".png/../" + name + ".png", ImageError::UnsupportedScheme},
        {std::string(64, 'c') + ".png", ImageError::DownloadFailed},  // not there
        {linked + ".png", ImageError::DownloadFailed},                // a link leading out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        EXPECT_EQ(Get("kavlo-opened:" + c.rest)->result->error, c.error);
    }
}

TEST_F(ImageDownloaderTest, FailuresAnswerWithAnErrorAndKeepNothing) {
    // The server announces this as a PNG, so the refusal has to come from the content and not from
    // the announced type.
    server_.ServeBody("/bad/text.png", "<html>oops</html>", "image/png");
    const std::string png = test::Png(50, 50, 0x123456FF);
    // Begins as a valid PNG and then breaks off, so a check of the first bytes alone would accept
    // it.
    server_.ServeBody("/bad/half.png", png.substr(0, png.size() / 2), "image/png");
    server_.ServeBody("/bad/pic.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", "image/gif");
    struct Case {
        std::string url;
        ImageError error;
        bool atHand;  // refused before any work
    };
    const std::vector<Case> cases = {
        {"", ImageError::EmptyUrl, true},
        {"file:///etc/hostname", ImageError::UnsupportedScheme, true},
        {"ftp://127.0.0.1/a.png", ImageError::UnsupportedScheme, true},
        {"data:image/png;base64,iVBORw0KGgo=", ImageError::UnsupportedScheme, true},
        {"/covers/a.png", ImageError::UnsupportedScheme, true},
        {server_.Url("/bad/missing.png"), ImageError::DownloadFailed, false},
        {"http://127.0.0.1:" + std::to_string(test::TestHttpServer::UnusedPort()) + "/a.png",
         ImageError::DownloadFailed, false},
        {server_.Url("/bad/text.png"), ImageError::Undecodable, false},
        {server_.Url("/bad/half.png"), ImageError::Undecodable, false},
        {server_.Url("/bad/pic.gif"), ImageError::Undecodable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto answer = Get(c.url);
        ASSERT_TRUE(answer->result);
        EXPECT_FALSE(answer->result->Ok());
        EXPECT_EQ(answer->result->error, c.error) << answer->result->message;
        // A refused URL must be answered inside Fetch, while a failed download or decode must be
        // answered later.
        EXPECT_EQ(answer->beforeReturn, c.atHand);
        EXPECT_FALSE(answer->result->message.empty());
    }
    // Of the ten cases, five are refused at once and one goes to a port where no server listens.
    // That leaves the missing picture, the text, the half PNG and the GIF: four requests.
    EXPECT_EQ(server_.TotalRequests(), 4u) << "refused schemes are never fetched";
    EXPECT_TRUE(std::filesystem::is_empty(data_ / "picture-cache"))
        << "nothing undecodable is kept";

    // A failure is not remembered: the picture is fetched again once it is there.
    server_.ServeBody("/bad/missing.png", png, "image/png");
    EXPECT_TRUE(Get(server_.Url("/bad/missing.png"))->result->Ok());
}

// Bodies beyond the picture file limit are cut off as they arrive (announced or not), and a
// cached file beyond it, or whose header claims too many pixels, is never read whole.
TEST_F(ImageDownloaderTest, PicturesBeyondTheSizeCapAreRefusedBeforeTheyAreReadWhole) {
    // 17 MiB is 17,825,792 bytes, just over the limit of 16,777,216. The PNG signature put in
    // front makes the body start like a real picture.
    const std::string big(17u << 20, 'x');
    server_.ServeBody("/big/announced.png", "\x89PNG\r\n\x1a\n" + big, "image/png");
    test::TestHttpServer::Route chunked;
    chunked.body = "\x89PNG\r\n\x1a\n" + big;
    // Without an announced length the limit can only be applied by counting the bytes as they
    // arrive.
    chunked.announceLength = false;
    server_.Set("/big/chunked.png", chunked);
    for (const char* path : {"/big/announced.png", "/big/chunked.png"}) {
        SCOPED_TRACE(path);
        auto answer = Get(server_.Url(path));
        ASSERT_TRUE(answer->result);
        EXPECT_EQ(answer->result->error, ImageError::DownloadFailed);
        // DownloadFailed also stands for a missing picture or a dead server, so the message is
        // checked to be sure that the size limit ended the transfer.
        EXPECT_NE(answer->result->message.find("larger than 16777216 bytes"), std::string::npos)
            << answer->result->message;
    }
    EXPECT_TRUE(std::filesystem::is_empty(data_ / "picture-cache")) << "nothing is kept";

    struct Case {
        const char* name;
        std::string bytes;
        ImageError error;
    };
    // The test needs KAVLO_SOURCE_DIR in its environment, because a std::string cannot be built
    // from the null pointer getenv returns for an unset variable.
    const std::string fixtures =
        std::string(std::getenv("KAVLO_SOURCE_DIR")) + "/fuzz/regressions/picture/";
    std::ifstream in(fixtures + "huge-dimensions.png", std::ios::binary);
    const std::string huge{std::istreambuf_iterator<char>(in), {}};
    // The 20000 x 1 picture is a small file with few pixels in all, so it is its width that is too
    // large. The last case shows that an ordinary picture passes the same path.
    const Case files[] = {
        {"beyond the file cap", "\x89PNG\r\n\x1a\n" + big, ImageError::TooLarge},
        {"20000 pixels wide in its header", test::Png(20000, 1, 0), ImageError::TooLarge},
        // stb_image itself refuses this header (more than 2^30 bytes of pixels).
        {"65535 x 65535 in its header", huge, ImageError::Undecodable},
        {"not a picture", "<html>", ImageError::Undecodable},
        {"a picture", test::Png(8, 8, 0), ImageError::None},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        const auto file = data_ / "one.png";
        // Opening the stream truncates the file, so the cases can share one name without bytes
        // left over from the case before.
        std::ofstream(file, std::ios::binary) << c.bytes;
        // The decoder is called directly, which tests its own limits on a file without the limit
        // on downloads stepping in first.
        const PictureResult result = PictureDecoder::DecodeFile(file, {});
        EXPECT_EQ(result.error, c.error) << result.message;
    }
}

TEST_F(ImageDownloaderTest, ADamagedCacheFileIsFetchedAgain) {
    const std::string url = server_.Url("/covers/d.png");
    server_.ServeBody("/covers/d.png", test::Png(3, 3, 0xFF00FFFF), "image/png");
    // Planted under the exact name the downloader looks up for this URL, so the lookup finds a
    // file and fails only at decoding it.
    std::ofstream(downloader_->CacheFileOf(url), std::ios::binary) << "garbage";
    auto answer = Get(url);
    ASSERT_TRUE(answer->result->Ok()) << answer->result->message;
    EXPECT_EQ(server_.RequestCount("/covers/d.png"), 1u);
    // The size now matches the served PNG and not the seven bytes of garbage, so the download has
    // replaced the damaged file.
    EXPECT_EQ(std::filesystem::file_size(downloader_->CacheFileOf(url)),
              test::Png(3, 3, 0xFF00FFFF).size());
}

TEST_F(ImageDownloaderTest, WithoutCachingEveryRequestDownloadsAndNothingIsStored) {
    const std::string url = server_.Url("/covers/e.png");
    server_.ServeBody("/covers/e.png", test::Png(4, 4, 0x000000FF), "image/png");
    ImageDownloader::FetchOptions noCache;
    // Turns off both lookup and storing: with only storing on, the folder would not be empty, and
    // with lookup in a filled cache the second request would not reach the server.
    noCache.useCache = false;
    EXPECT_TRUE(Get(url, noCache)->result->Ok());
    EXPECT_TRUE(Get(url, noCache)->result->Ok());
    EXPECT_EQ(server_.RequestCount("/covers/e.png"), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(data_ / "picture-cache"));
}

TEST_F(ImageDownloaderTest, DestroyingTheDownloaderDropsUnfinishedRequests) {
    test::TestHttpServer::Route stall;
    stall.body = test::Png(8, 8, 0x00FF00FF);
    // Only a small part of the body is sent, so the request cannot finish by itself while the test
    // is looking.
    stall.stallAfter = 10;
    server_.Set("/covers/stuck.png", stall);
    auto answer = Start(server_.Url("/covers/stuck.png"));
    while (server_.RequestCount("/covers/stuck.png") == 0) std::this_thread::sleep_for(5ms);
    // The loop above waits until the server has seen the request, so the downloader is destroyed
    // in the middle of a transfer and not before it began.
    downloader_.reset();
    EXPECT_TRUE(tasks_.RunUntilIdle(5s)) << "the transfer is cancelled";
    // The callback is dropped and not called with an error, so callers must not count on an answer
    // once the downloader is gone.
    EXPECT_EQ(answer->calls, 0);
}

}  // namespace
}  // namespace kavlo
