/*
 * Checks both directions of a link: how a received address sets the pending story, episode and
 * page, and how a share link is made, stored and resolved again. The first tests hand addresses
 * straight to DynamicLinksManager on a ManagerPlatform and read the event log; the later ones load
 * a LinkScene on a LinkPlatform and mostly go through its link service. A share link starts at
 * CreateDynamicLink, becomes a document under "links/", and comes back through ReceiveLink as the
 * pending story. The pending values are static members of NotificationManager and outlast a test,
 * so they are set before a link is handled.
 */
#include <gtest/gtest.h>

#include "LinkPlatform.h"
#include "ManagerPlatform.h"
#include "app/managers/AppManager.h"
#include "app/managers/DynamicLinksManager.h"
#include "app/managers/NotificationManager.h"
#include "platform/services/DeploymentSettings.h"

namespace kavlo {
namespace {

using test::Event;
using test::LoggedEvent;
using test::ManagerPlatform;

TEST(DynamicLinksManager, AReceivedLinkMakesTheValueOfItsFirstParameterThePendingStory) {
    ManagerPlatform p;
    DynamicLinksManager& links = *DynamicLinksManager::Instance();
    const std::string before = "earlier";
    struct Case {
        std::string url;
        std::string storyId;  // "" when the pending story stays as it was
    };
    // A value ends at the next "=", so "story=a=b" gives "a", and percent escapes and "+" are
    // passed on undecoded. A "story" parameter that is present but empty still counts:
    // "?ref=mail&story=" gives nothing and does not fall back to "mail".
    const std::vector<Case> cases = {
        {"https://read.example/s?story=abc", "abc"},
        {"https://read.example/s?story=abc&x=1", "abc"},
        {"https://read.example/s?story=", ""},
        {"https://read.example/s?story", ""},
        {"https://read.example/s", ""},
        {"https://read.example/s?", ""},
        {"https://read.example/s?story=a=b", "a"},
        {"https://read.example/s?story=caf%C3%A9%20x", "caf%C3%A9%20x"},
        {"https://read.example/s?story=a+b", "a+b"},
        // The first parameter's value, whatever its name, as long as no later one is "story".
        {"https://read.example/s?x=1", "1"},
        {"https://read.example/s?x=1&y=2", "1"},
        // A later "story" parameter wins over a first parameter of another name: a web link with
        // a query of its own, joined by "&" or (as "?story=" is appended) by a second "?".
        {"https://read.example/s?ref=mail&story=abc", "abc"},
        {"https://play.android-store.example/store/apps/details?id=zod.idorir.kavlo?story=abc",
         "abc"},
        {"https://read.example/s?ref=mail&story=", ""},
        {"https://read.example/s?story=abc&story=def", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Set anew for each address, so a link without a story can be seen to leave the earlier
        // value alone and not to clear it.
        NotificationManager::storyID = before;
        LogRecorder log;
        links.OnDynamicLink(c.url);
        EXPECT_EQ(NotificationManager::storyID, c.storyId.empty() ? before : c.storyId);
        // No empty line for a link without a story.
        std::vector<std::string> lines{"Received dynamic link " + c.url};
        if (!c.storyId.empty()) lines.push_back("The link names the story " + c.storyId);
        EXPECT_EQ(log.Texts(LogLevel::Info), lines);
        EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    }
    // Built in the order of the cases, so the comparison also proves that a link without a story
    // stores no event.
    std::vector<LoggedEvent> expected;
    for (const auto& c : cases)
        if (!c.storyId.empty()) expected.push_back(Event("deeplink_story", c.storyId, "start"));
    EXPECT_EQ(test::WithoutTime(p.Events()), expected);
}

TEST(DynamicLinksManager, AStoryIdThatCannotNameADocumentIsRefused) {
    ManagerPlatform p;
    DynamicLinksManager& links = *DynamicLinksManager::Instance();
    // Each address is paired with the form its id takes in the log, where control bytes and bytes
    // that are not valid UTF-8 appear as \x and two hex digits, so a line break in a link cannot
    // split the log line. The case with a zero byte gives its length, 32, because a string built
    // from a plain literal would end at that byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://read.example/s?story=a/b", "a/b"},
        {"https://read.example/s?story=../settings", "../settings"},
        {"https://read.example/s?story=..", ".."},
        {"https://read.example/s?story=.", "."},
        {"https://read.example/s?story=a\nb", "a\\x0Ab"},
        {"https://read.example/s?story=a\x7f", "a\\x7F"},
        {std::string("https://read.example/s?story=a\0b", 32), "a\\x00b"},
        {"https://read.example/s?story=a\xc2\x85", "a\\xC2\\x85"},
        {"https://read.example/s?story=a\xff", "a\\xFF"},
        // "stories/" and the id must fit in a path of the store: 1,016 bytes at most.
        {"https://read.example/s?story=" + std::string(1017, 'a'), std::string(1017, 'a')},
    };
    for (const auto& [url, shown] : cases) {
        SCOPED_TRACE(url);
        // A refused id must leave the pending story as it was, so a known value is put there
        // first.
        NotificationManager::storyID = "earlier";
        LogRecorder log;
        links.OnDynamicLink(url);
        EXPECT_EQ(NotificationManager::storyID, "earlier");
        EXPECT_EQ(log.Texts(LogLevel::Error),
                  std::vector<std::string>{"The link names no story that can be opened: " + shown});
    }
    // Checked once after all the cases: a refused link stores no deeplink_story event.
    EXPECT_TRUE(p.Events().empty());
    // The two sides of the limit: "stories/" takes 8 bytes, so 1,016 more make a path of 1,024 and
    // 1,017 would make 1,025.
    EXPECT_TRUE(DynamicLinksManager::IsDocumentId(std::string(1016, 'a')));
    EXPECT_FALSE(DynamicLinksManager::IsDocumentId(std::string(1017, 'a')));
    // Names that merely look odd are still identifiers.
    for (const std::string id : {"...", ".a", "a.", "a%2Fb", "a\\b"}) {
        EXPECT_TRUE(DynamicLinksManager::IsDocumentId(id)) << id;
    }
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

using test::LinkPlatform;

// The embedded store with every read answered as cancelled, as a request abandoned on its way
// is.
class CancellingStore : public DocumentStore {
  public:
    // Takes the options of the embedded store and opens a real one behind this class, so that
    // everything except Get behaves as usual.
    explicit CancellingStore(SqliteStoreOptions options) : inner_(std::move(options)) {}
    // Making a share link reads the store, so a cancelled answer here is enough to cancel the
    // whole request. The path is ignored, and the value stays empty because only the status
    // matters to the caller.
    StoreResult<DocumentSnapshot> Get(const std::string&) override {
        StoreResult<DocumentSnapshot> r;
        r.status = TaskStatus::Cancelled;
        return r;
    }
    StoreResult<std::vector<DocumentSnapshot>> List(const std::string& path) override {
        return inner_.List(path);
    }
    StoreResult<std::vector<DocumentSnapshot>> Query(const std::string& path,
                                                     const std::string& field,
                                                     const Value& equals) override {
        return inner_.Query(path, field, equals);
    }
    StoreResult<Nothing> Set(const std::string& path, const DocumentMap& fields) override {
        return inner_.Set(path, fields);
    }
    StoreResult<Nothing> Update(const std::string& path, const DocumentMap& fields) override {
        return inner_.Update(path, fields);
    }
    bool CheckAvailable(std::string& why) override { return inner_.CheckAvailable(why); }
    std::string Describe() const override { return inner_.Describe(); }

  private:
    SqliteDocumentStore inner_;
};

// DynamicLinksManager and AppManager (the web link's settings) in a loaded scene.
struct LinkScene {
    AppManager* app = nullptr;
    DynamicLinksManager* links = nullptr;
    // Both managers must be in the scene before it loads. A test that counts log lines creates its
    // LogRecorder after this constructor, so that lines from loading stay out of the count.
    explicit LinkScene(LinkPlatform& p) {
        Scene& scene = p.NewScene();
        app = &scene.CreateObject("AppManager").AddComponent<AppManager>();
        links = &scene.CreateObject("DynamicLinksManager").AddComponent<DynamicLinksManager>();
        scene.Load();
        p.driver->Frame();  // the first frame subscribes to the link service
    }
};

// Makes a share link for story "abc" and runs until its request ends.
struct Shared {
    // Holds one entry for each call of the callback, so it shows how often the callback ran as
    // well as what it received; empty means it was never called.
    std::vector<std::string> urls;
    // The number of log lines at the moment of the callback, which lets a test check that the line
    // was written first.
    size_t linesBeforeCallback = 0;
};
// The callback captures the local result by reference, which holds only because the driver runs
// until the request has ended before this function returns. The check is an EXPECT since a failing
// ASSERT returns without a value, which a function returning Shared cannot do.
Shared Share(LinkPlatform& p, LinkScene& s, LogRecorder& log) {
    Shared shared;
    s.links->CreateDynamicLink("abc", "The Long Road", "Read complete novel",
                               "https://pictures.example/road.png", [&](const std::string& url) {
                                   shared.urls.push_back(url);
                                   shared.linesBeforeCallback = log.Lines().size();
                               });
    EXPECT_TRUE(p.driver->RunUntilIdle());
    return shared;
}

// A link to a page names the episode and the page as well; a link without them clears what an
// earlier link left pending, so it opens the story as a story link always has.
TEST(DynamicLinksManager, ALinkToAPageMakesItsEpisodeAndPagePending) {
    LinkPlatform p;
    LinkScene s(p);
    struct Case {
        std::string url;
        std::string story, episode;
        // Counted from 0, while the address counts from 1; -1 means that no page is pending.
        int32_t page;
    };
    // "page=7" becomes index 6 and "page=1" index 0. Zero, a sign, trailing letters or a number
    // too large for 32 bits give -1 but keep the episode. A page means nothing without its
    // episode, so a missing or refused episode drops the page too, while the story still opens.
    const std::vector<Case> cases = {
        {"https://r.example/app?story=s1&episode=e2&page=7", "s1", "e2", 6},
        {"https://r.example/app?story=s1&page=7&episode=e2", "s1", "e2", 6},
        {"https://r.example/app?story=s1&episode=e2", "s1", "e2", -1},
        {"https://r.example/app?story=s1&episode=e2&page=1", "s1", "e2", 0},
        {"https://r.example/app?story=s1&episode=e2&page=0", "s1", "e2", -1},
        {"https://r.example/app?story=s1&episode=e2&page=-3", "s1", "e2", -1},
        {"https://r.example/app?story=s1&episode=e2&page=+3", "s1", "e2", -1},
        {"https://r.example/app?story=s1&episode=e2&page=3x", "s1", "e2", -1},
        {"https://r.example/app?story=s1&episode=e2&page=99999999999", "s1", "e2", -1},
        {"https://r.example/app?story=s1&episode=..&page=3", "s1", "", -1},
        {"https://r.example/app?story=s1&page=3", "s1", "", -1},
        {"https://r.example/app?story=s1", "s1", "", -1},
    };
    for (const Case& c : cases) {
        // All three values start out different from anything expected below, so one left over from
        // an earlier link shows up: a link without a page must give -1 and not 4.
        NotificationManager::SetPending("earlier", "earlier-episode", 4);
        s.links->OnDynamicLink(c.url);
        EXPECT_EQ(NotificationManager::storyID, c.story) << c.url;
        EXPECT_EQ(NotificationManager::episodeID, c.episode) << c.url;
        EXPECT_EQ(NotificationManager::pageIndex, c.page) << c.url;
    }
    // Clears the static values for the tests that run after this one.
    NotificationManager::SetPending("");
}

TEST(DynamicLinksManager, AShareLinkIsMadeWithTheStoryAndTheStoreDetailsAndComesBackAsTheStory) {
    LinkPlatform p;
    LinkScene s(p);
    s.app->settings = DocumentMap{{"weblink", Value("https://read.example/app")}};
    LogRecorder log;
    const Shared shared = Share(p, s, log);
    ASSERT_EQ(shared.urls.size(), 1u) << "called once";
    const std::string url = shared.urls[0];
    EXPECT_EQ(log.Texts(LogLevel::Info), std::vector<std::string>{"Generated short link " + url});
    EXPECT_EQ(shared.linesBeforeCallback, 1u) << "the line comes before the callback";
    const std::string domain = "https://kavlo.link.example";
    // An ASSERT, because the next line subtracts the length of the domain from an unsigned size; a
    // shorter address would wrap round to a huge number and pass.
    ASSERT_EQ(url.rfind(domain + "/", 0), 0u) << url;
    // The extra 1 is the slash between the domain and the path.
    EXPECT_GE(url.size() - domain.size() - 1, 17u) << "an unguessable path";

    // The path of the short link is also the name of its document, so cutting off the domain and
    // the slash gives the key to look up.
    auto doc = p.store->Get("links/" + url.substr(domain.size() + 1));
    ASSERT_TRUE(doc.Ok() && doc.value.exists);
    const DocumentMap& f = doc.value.fields;
    // This web link has no query of its own, so the story is added with "?"; the next test covers
    // the case where "&" is needed.
    EXPECT_EQ(f.At("link").AsText(), "https://read.example/app?story=abc");
    EXPECT_EQ(f.At("domainUriPrefix").AsText(), domain);
    EXPECT_EQ(f.At("pathLength").AsText(), "unguessable");
    const DocumentMap ios = f.At("iosParameters").AsMap();
    EXPECT_EQ(ios.At("bundleId").AsText(), DeploymentSettings().PackageID());
    EXPECT_EQ(ios.At("appStoreId").AsText(), DeploymentSettings().iOSAPPID());
    EXPECT_EQ(ios.At("fallbackLink").AsText(), DeploymentSettings().iOSAppURL());
    EXPECT_EQ(f.At("androidParameters").AsMap().At("packageName").AsText(), "zod.idorir.kavlo");
    const DocumentMap social = f.At("socialMetaTagParameters").AsMap();
    EXPECT_EQ(social.At("title").AsText(), "The Long Road");
    EXPECT_EQ(social.At("description").AsText(), "Read complete novel");
    EXPECT_EQ(social.At("imageLink").AsText(), "https://pictures.example/road.png");

    // The short link reaches the app, is resolved and its story becomes the pending one.
    NotificationManager::storyID = "";
    p.links->ReceiveLink(url);
    ASSERT_TRUE(p.driver->RunUntilIdle());
    EXPECT_EQ(NotificationManager::storyID, "abc");
    EXPECT_TRUE(log.Contains("Received dynamic link https://read.example/app?story=abc"));
    // There is one event although the link was both made and received: only receiving a story is
    // logged as an event.
    EXPECT_EQ(test::WithoutTime(p.Events()),
              std::vector<LoggedEvent>{Event("deeplink_story", "abc", "start")});
}

TEST(DynamicLinksManager, ALinkBuiltOnTheStorePageOfItsOwnQueryStillBringsTheStoryBack) {
    LinkPlatform p;
    LinkScene s(p);  // no "weblink": the Android store page, which has a query of its own
    LogRecorder log;
    const Shared shared = Share(p, s, log);
    ASSERT_EQ(shared.urls.size(), 1u);
    // The story joins the page's own query: one "?".
    EXPECT_EQ(p.links->ResolveNow(shared.urls[0]).value,
              DeploymentSettings().PlaystoreURL() + "&story=abc");
    // The resolved address has "id" as its first parameter, so taking the first value would open a
    // story named "zod.idorir.kavlo". The later parameter named "story" has to win for "abc" to
    // come back.
    NotificationManager::storyID = "";
    p.links->ReceiveLink(shared.urls[0]);
    ASSERT_TRUE(p.driver->RunUntilIdle());
    EXPECT_EQ(NotificationManager::storyID, "abc");
}

TEST(DynamicLinksManager, AFailedOrCancelledRequestIsLoggedAndTheCallerHearsNothing) {
    {
        LinkPlatform p;
        LinkScene s(p);
        // The story is appended before the address is checked, which is why the error below quotes
        // "not a web link?story=abc" and not the bare setting.
        s.app->settings = DocumentMap{{"weblink", Value("not a web link")}};
        LogRecorder log;
        const Shared shared = Share(p, s, log);
        EXPECT_TRUE(shared.urls.empty());
        EXPECT_EQ(log.Texts(LogLevel::Error),
                  std::vector<std::string>{
                      "GetShortLinkAsync encountered an error: The deep link is not an absolute "
                      "http(s) URL: not a web link?story=abc"});
        EXPECT_TRUE(log.Texts(LogLevel::Info).empty());
    }
    {
        // Declared before the platform, which owns the store, so it is destroyed after the store
        // whose database lies in this folder.
        test::TempDir dir;
        LinkPlatform p(std::make_unique<CancellingStore>(SqliteStoreOptions{dir / "c.sqlite"}));
        LinkScene s(p);
        LogRecorder log;
        const Shared shared = Share(p, s, log);
        EXPECT_TRUE(shared.urls.empty());
        // An ASSERT on the total over all levels, so neither a success line nor a second error for
        // the same request can go unnoticed.
        ASSERT_EQ(log.Lines().size(), 1u) << "that line and nothing else";
        EXPECT_EQ(log.Texts(LogLevel::Error),
                  std::vector<std::string>{"GetShortLinkAsync was canceled."});
    }
}

}  // namespace
}  // namespace kavlo
