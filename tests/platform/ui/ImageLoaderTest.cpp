/*
 * Follows picture requests from ImageLoader through the caching downloader to an image slot, with
 * a local HTTP server as the source. Downloads run on worker threads in real time, but fades run
 * on the scene's manual clock, so tests first let the answers arrive and then advance time by
 * exact amounts. Stalled responses let a test act while a download is still open. Each request
 * carries an end action whose record shows how often it ran, when, and what the slot held.
 */
#include <gtest/gtest.h>

#include "platform/images/CachingImageDownloader.h"
#include "platform/images/TestPictures.h"
#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageFadeIn.h"
#include "platform/ui/ImageLoader.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace kavlo {
namespace {
using namespace std::chrono_literals;

// Sets a name and sizes but no texture. That is how the tests tell a placeholder from a downloaded
// picture, which has one.
SpritePtr MakeSprite(const std::string& name, int width, int height) {
    auto sprite = std::make_shared<Sprite>();
    sprite->name = name;
    sprite->textureWidth = width;
    sprite->textureHeight = height;
    return sprite;
}

// How often a request's end action ran, and what the slot showed at that moment.
struct Ending {
    int calls = 0;
    SpritePtr shown;
    // True when the end action ran inside Start, that is, when the request was answered at once
    // and not through a later task.
    bool beforeReturn = false;
    bool returned = false;
};

// A loaded scene on a manual clock, pictures from a server on 127.0.0.1 through the caching
// downloader.
class ImageLoaderTest : public ::testing::Test {
  protected:
    ImageLoaderTest() {
        scene_.MakeActive();
        auto options = CachingImageDownloader::OptionsFromConfiguration(Configuration(),
                                                                        dir_ / "picture-cache");
        // Short limits, so that a refused or silent connection fails within the ten seconds the
        // tests wait.
        options.transfer.connectTimeout = 2s;
        options.transfer.lowSpeedTime = 2s;
        images_ = std::make_unique<CachingImageDownloader>(tasks_, nullptr, options);
        downloader_ = images_.get();
        scene_.Load();
        // The two pictures differ in size, 40 by 20 and 10 by 30, so the width alone tells which
        // one a slot shows.
        server_.ServeBody("/a.png", test::Png(40, 20, 0x336699FF), "image/png");
        server_.ServeBody("/b.png", test::Png(10, 30, 0x118844FF), "image/png");
    }
    // Stalled responses are released first, since a download waiting on one would keep the tasks
    // from becoming idle. The downloader goes only after that, when no job of its own is still
    // running.
    ~ImageLoaderTest() override {
        server_.ReleaseStalls();
        tasks_.RunUntilIdle(10s);
        images_.reset();
    }

    Image& Slot(float alpha = 1) {
        auto& image = scene_.CreateObject("slot").AddComponent<Image>();
        image.color.a = alpha;
        return image;
    }

    // The record is shared with the end action, which may run long after this returns, so a test
    // may drop the result without leaving the action a dangling pointer.
    std::shared_ptr<Ending> Start(const std::string& url, Image* slot) {
        auto ending = std::make_shared<Ending>();
        ImageLoader::Create(downloader_)
            .SetURL(url)
            .SetImage(slot)
            .SetLoadingPlaceholder(loading_)
            .SetErrorPlaceholder(error_)
            .SetFadeTime(0.4f)
            .SetCached(true)
            .SetEndAction([ending, slot = Ref<Image>(slot)] {
                ++ending->calls;
                // The captured Ref turns false once the slot is destroyed, so a late end action
                // records null and does not read a dead image.
                ending->shown = slot ? slot->sprite.value() : nullptr;
                ending->beforeReturn = !ending->returned;
            })
            .Start();
        // Set only after Start has returned; an end action that runs before this line sees false
        // and marks itself as beforeReturn.
        ending->returned = true;
        return ending;
    }

    // Lets the downloads end and their answers reach the main thread, without moving the clock.
    void Settle() { EXPECT_TRUE(tasks_.RunUntilIdle(10s)); }

    // Lets stalled responses go on, frame by frame, until the request has ended. A release only
    // wakes a response that already waits, so it is repeated.
    void ReleaseUntilEnded(const Ending& ending) {
        // Measured in real time, as the server and the workers do not follow the scene's clock.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ending.calls == 0 && std::chrono::steady_clock::now() < deadline) {
            server_.ReleaseStalls();
            driver_.Frame();
            tasks_.WaitForActivity(5ms);
        }
        EXPECT_TRUE(driver_.RunUntilIdle(10s));
    }

    test::TempDir dir_;
    TaskSystem tasks_{4};
    Scene scene_;
    HeadlessDriver driver_{scene_, tasks_};
    test::TestHttpServer server_;
    std::unique_ptr<CachingImageDownloader> images_;
    ImageDownloader* downloader_ = nullptr;  // what the requests are made with
    SpritePtr loading_ = MakeSprite("loading", 8, 8);
    SpritePtr error_ = MakeSprite("error", 30, 60);
};

TEST_F(ImageLoaderTest, TheLoadingPlaceholderStaysUntilThePictureArrives) {
    test::TestHttpServer::Route route;
    route.body = test::Png(40, 20, 0x336699FF);
    route.contentType = "image/png";
    // Makes the server stop partway through the response and wait for ReleaseStalls, which keeps
    // the download open for as long as the test needs.
    route.stallAfter = 16;
    server_.Set("/slow.png", route);
    Image& slot = Slot();

    auto ending = Start(server_.Url("/slow.png"), &slot);
    // Thirty frames with short waits give a wrong early change time to show before the placeholder
    // is checked.
    for (int i = 0; i < 30; ++i) {
        driver_.Frame();
        tasks_.WaitForActivity(5ms);
    }
    EXPECT_EQ(slot.sprite, loading_);
    EXPECT_EQ(ending->calls, 0);

    ReleaseUntilEnded(*ending);
    ASSERT_NE(slot.sprite, nullptr);
    ASSERT_NE(slot.sprite->texture, nullptr);
    EXPECT_EQ(slot.sprite->textureWidth, 40);
    EXPECT_EQ(slot.sprite->textureHeight, 20);
    EXPECT_EQ(ending->calls, 1);
    EXPECT_EQ(ending->shown, slot.sprite);
}

TEST_F(ImageLoaderTest, ThePictureFadesInToTheSlotsOwnOpacityOverTheFadeTime) {
    Image& slot = Slot(0.6f);
    Start(server_.Url("/a.png"), &slot);
    Settle();
    ASSERT_NE(slot.sprite->texture, nullptr);
    // The picture is already in the slot but fully transparent, because Settle lets the answer in
    // without moving the clock.
    EXPECT_EQ(slot.color.a, 0.0f);

    // Half of the 0.4 s fade gives half of the slot's opacity: 0.6 * 0.2 / 0.4 = 0.3. The
    // tolerance leaves room for the clock moving in whole frames.
    driver_.Advance(0.2f);
    EXPECT_NEAR(slot.color.a, 0.3f, 0.03f);
    // At about 0.35 s the opacity should be near 0.525, close to the end but not there yet.
    driver_.Advance(0.15f);
    EXPECT_LT(slot.color.a, 0.6f);
    EXPECT_GT(slot.color.a, 0.45f);
    // One frame more than the remaining 0.05 s, so that rounding cannot leave the fade just short
    // of its end.
    driver_.Advance(0.05f + driver_.frameSeconds());
    EXPECT_FLOAT_EQ(slot.color.a, 0.6f);
    driver_.Advance(1.0f);
    EXPECT_FLOAT_EQ(slot.color.a, 0.6f);
}

// A picture already in memory (a screen shown again) is shown at once, at the slot's own
// opacity, also while the slot still fades in an earlier picture that had to be fetched.
TEST_F(ImageLoaderTest, APictureAlreadyInMemoryShowsAtOnceAtTheSlotsOpacity) {
    Image& warm = Slot();
    Start(server_.Url("/b.png"), &warm);
    Settle();  // now in memory: later requests are answered at once

    Image& slot = Slot(0.8f);
    // Starts a fade by hand in place of an earlier fetched picture. After 0.1 s of 0.4 s it stands
    // well below 0.8.
    slot.object().AddComponent<ImageFadeIn>().Begin(0.4f, 0.8f);
    driver_.Advance(0.1f);
    ASSERT_LT(slot.color.a, 0.8f) << "the earlier fade is under way";
    auto second = Start(server_.Url("/b.png"), &slot);
    EXPECT_TRUE(second->beforeReturn);
    EXPECT_EQ(slot.sprite->textureWidth, 10);
    EXPECT_FLOAT_EQ(slot.color.a, 0.8f);
    // Long enough for the earlier fade to have ended. If it were still running, it would have
    // pulled the opacity down on the way.
    driver_.Advance(0.5f);
    EXPECT_FLOAT_EQ(slot.color.a, 0.8f);
}

TEST_F(ImageLoaderTest, TheEndActionRunsOnceAfterTheFinalPictureIsInTheSlot) {
    server_.ServeStatus("/missing.png", 404);
    server_.ServeBody("/not-a-picture.png", "plain text", "image/png");
    struct Case {
        const char* name;
        std::string url;
        bool picture;
        bool answeredAtOnce;
    };
    // Loads one picture beforehand, so that the "from memory" case below finds it there.
    Image& warm = Slot();
    Start(server_.Url("/b.png"), &warm);
    Settle();
    const std::vector<Case> cases = {
        {"downloaded", server_.Url("/a.png"), true, false},
        {"from memory", server_.Url("/b.png"), true, true},
        {"not found", server_.Url("/missing.png"), false, false},
        {"undecodable", server_.Url("/not-a-picture.png"), false, false},
        {"refused",
         "http://127.0.0.1:" + std::to_string(test::TestHttpServer::UnusedPort()) + "/a.png", false,
         false},
        {"empty URL", "", false, true},
        {"other scheme", "ftp://127.0.0.1/a.png", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image& slot = Slot();
        auto ending = Start(c.url, &slot);
        // An unusable URL or a picture in memory is answered inside Start; whatever has to ask a
        // server ends later.
        EXPECT_EQ(ending->beforeReturn, c.answeredAtOnce);
        EXPECT_TRUE(driver_.RunUntilIdle(10s));
        // Goes past the 0.4 s fade, so the checks see the final state and would catch a late
        // second call.
        driver_.Advance(0.5f);

        EXPECT_EQ(ending->calls, 1);
        EXPECT_EQ(ending->shown, slot.sprite) << "nothing changes the slot after the end action";
        ASSERT_NE(slot.sprite, nullptr);
        if (c.picture) {
            EXPECT_NE(slot.sprite->texture, nullptr);
            EXPECT_FLOAT_EQ(slot.color.a, 1.0f);
        } else {
            EXPECT_EQ(slot.sprite, error_);
        }
    }
}

TEST_F(ImageLoaderTest, SlotsAskingForOnePictureAtOnceShareOneDownload) {
    std::vector<Image*> slots;
    std::vector<std::shared_ptr<Ending>> endings;
    for (int i = 0; i < 3; ++i) {
        slots.push_back(&Slot());
        endings.push_back(Start(server_.Url("/a.png"), slots.back()));
    }
    EXPECT_TRUE(driver_.RunUntilIdle(10s));
    for (size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(endings[i]->calls, 1) << i;
        ASSERT_NE(slots[i]->sprite->texture, nullptr) << i;
        // The same texture object in all slots, not equal copies.
        EXPECT_EQ(slots[i]->sprite->texture, slots[0]->sprite->texture) << i;
    }
    EXPECT_EQ(server_.RequestCount("/a.png"), 1u);
}

TEST_F(ImageLoaderTest, WithoutADownloaderTheSlotShowsTheErrorPlaceholder) {
    // Start passes this pointer on, so the request is made with no downloader at all. It fails at
    // once and the server sees no traffic.
    downloader_ = nullptr;
    Image& slot = Slot();
    auto ending = Start(server_.Url("/a.png"), &slot);
    EXPECT_TRUE(ending->beforeReturn);
    EXPECT_EQ(ending->calls, 1);
    EXPECT_EQ(slot.sprite, error_);
    EXPECT_EQ(server_.TotalRequests(), 0u);
}

TEST_F(ImageLoaderTest, ASlotDestroyedBeforeItsPictureArrivesIsLeftAlone) {
    test::TestHttpServer::Route route;
    route.body = test::Png(40, 20, 0x336699FF);
    route.stallAfter = 16;
    server_.Set("/slow.png", route);
    Image& slot = Slot();
    auto ending = Start(server_.Url("/slow.png"), &slot);
    driver_.Frame();

    // The frame after Destroy lets the removal take effect while the response is still stalled, so
    // the picture arrives for a slot that is gone.
    scene_.Destroy(slot.object());
    driver_.Frame();
    ReleaseUntilEnded(*ending);
    driver_.Advance(0.5f);

    EXPECT_EQ(ending->calls, 1);
    EXPECT_EQ(ending->shown, nullptr);
    // The cache file proves that the download succeeded, so the end action ran because the picture
    // came and not because of an error.
    EXPECT_TRUE(std::filesystem::exists(images_->CacheFileOf(server_.Url("/slow.png"))))
        << "the picture did arrive";
}

// When one slot is asked for a second picture before the first has come, the slot ends with the
// second, whichever arrives last; both requests still end once.
TEST_F(ImageLoaderTest, TheLatestRequestForASlotWins) {
    test::TestHttpServer::Route route;
    route.body = test::Png(40, 20, 0x336699FF);
    route.stallAfter = 16;
    server_.Set("/slow.png", route);
    Image& slot = Slot();

    // The older request stalls while the newer one is served straight away, so the answers arrive
    // in reverse order.
    auto older = Start(server_.Url("/slow.png"), &slot);
    auto newer = Start(server_.Url("/b.png"), &slot);
    // Waiting for idle would not work here, as the stalled download keeps the tasks busy. The loop
    // stops at the newer request's end or after 200 frames.
    for (int i = 0; i < 200 && newer->calls == 0; ++i) {
        driver_.Frame();
        tasks_.WaitForActivity(5ms);
    }
    ASSERT_EQ(newer->calls, 1);
    EXPECT_EQ(slot.sprite->textureWidth, 10);
    EXPECT_EQ(older->calls, 0);

    // Now the older picture, 40 wide, arrives last. The width must stay at 10, yet the older
    // request's end action still runs.
    ReleaseUntilEnded(*older);
    driver_.Advance(0.5f);
    EXPECT_EQ(older->calls, 1);
    EXPECT_EQ(newer->calls, 1);
    EXPECT_EQ(slot.sprite->textureWidth, 10);
    EXPECT_FLOAT_EQ(slot.color.a, 1.0f);
}

}  // namespace
}  // namespace kavlo
