// Short links registered in the embedded document store.
#include <gtest/gtest.h>

#include <thread>

#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/links/StoreLinkService.h"
#include "platform/log/Log.h"
#include "platform/random/SecureRandom.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

// Held without a trailing slash. Tests add "/" where they need the prefix of a short link, and the
// service is constructed with the slash, so the two spellings are expected to name one domain.
constexpr const char* Domain = "https://kavlo.link.example";

// Fills in a complete set of components that the service accepts without a warning. The tests
// start from it and alter one field at a time, so an error or a warning can only come from the
// altered field.
DynamicLinkComponents StoryLink(const std::string& story) {
    DynamicLinkComponents c;
    c.link = "https://read.example/app?story=" + story;
    c.domainUriPrefix = Domain;
    c.iOSParameters = {"zod.idorir.kavlo", "1612345678",
                       "itms-apps://apps.iphone-store.example/app/id1612345678"};
    c.androidParameters = {"zod.idorir.kavlo"};
    c.socialMetaTagParameters = {"The Long Road", "Read complete novel",
                                 "https://pictures.example/road.png"};
    return c;
}

// Member order matters: members are built from top to bottom and destroyed in reverse. The
// directory outlives the store whose file lies in it, and the service is built after the store and
// the task system it is given.
struct LinkWorld {
    test::TempDir dir;
    TaskSystem tasks{2};
    SqliteDocumentStore store{SqliteStoreOptions{dir / "catalogue.sqlite"}};
    StoreLinkService links{store, tasks, std::string(Domain) + "/"};
    std::vector<std::string> received;

    LinkWorld() {
        links.AddLinkReceivedHandler([this](const std::string& url) { received.push_back(url); });
    }
    // Runs the main queue on the test's own thread, in 2 ms steps, until done() holds or ten
    // seconds have passed. Callbacks delivered through that queue run inside this loop, so a test
    // that only slept would never see them.
    template <typename Done>
    bool RunUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            tasks.DrainMain();
            std::this_thread::sleep_for(2ms);
        }
        // Asked once more after the loop, so a condition that the last drain fulfilled still
        // counts as success even though the deadline has passed.
        return done();
    }
    // Gives the store and the main queue time to deliver anything still on its way.
    void Settle() {
        // Background work may leave callbacks on the main queue as it ends, so the queue is
        // drained after the wait. Tests use this when they must show that nothing further arrives,
        // which no condition for RunUntil could express.
        tasks.RunUntilIdle(5s);
        tasks.DrainMain();
    }
};

TEST(StoreLinkService, AShortLinkIsMadeRegisteredResolvedAndReceivedAsItsDeepLink) {
    LinkWorld w;
    std::vector<ShortLinkResult> results;
    w.links.GetShortLink(StoryLink("abc"), {ShortLinkPathLength::Unguessable},
                         [&](const ShortLinkResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()) << "the store is asked in the background";
    ASSERT_TRUE(w.RunUntil([&] { return !results.empty(); }));
    const ShortLinkResult made = results[0];
    ASSERT_EQ(made.status, TaskStatus::Completed) << made.error;
    EXPECT_TRUE(made.warnings.empty());
    const std::string prefix = std::string(Domain) + "/";
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the URL starts with the prefix.
    ASSERT_EQ(made.url.rfind(prefix, 0), 0u) << made.url;
    const std::string path = made.url.substr(prefix.size());
    EXPECT_EQ(path.size(), 20u);
    EXPECT_EQ(path.find_first_not_of(SecureRandom::Alphanumeric), std::string::npos);

    // Every component is kept with the link.
    auto doc = w.store.Get("links/" + path);
    // The characters after the domain are the id of the document in the "links" collection, so the
    // lookup needs nothing but the URL. The reference to its fields taken next stays valid only
    // while `doc` lives.
    ASSERT_TRUE(doc.Ok() && doc.value.exists);
    const DocumentMap& f = doc.value.fields;
    EXPECT_EQ(f.At("link").AsText(), "https://read.example/app?story=abc");
    EXPECT_EQ(f.At("domainUriPrefix").AsText(), Domain);
    EXPECT_EQ(f.At("pathLength").AsText(), "unguessable");
    EXPECT_EQ(f.At("iosParameters").AsMap().At("appStoreId").AsText(), "1612345678");
    EXPECT_EQ(f.At("iosParameters").AsMap().At("fallbackLink").AsText(),
              "itms-apps://apps.iphone-store.example/app/id1612345678");
    EXPECT_EQ(f.At("androidParameters").AsMap().At("packageName").AsText(), "zod.idorir.kavlo");
    EXPECT_EQ(f.At("socialMetaTagParameters").AsMap().At("title").AsText(), "The Long Road");
    EXPECT_EQ(f.At("socialMetaTagParameters").AsMap().At("imageLink").AsText(),
              "https://pictures.example/road.png");

    // The optional tells "no answer yet" from an answer that is an error: RunUntil waits for the
    // first to end, and Ok() then decides about the second.
    std::optional<StoreResult<std::string>> resolved;
    w.links.ResolveShortLink(made.url, [&](const StoreResult<std::string>& r) { resolved = r; });
    ASSERT_TRUE(w.RunUntil([&] { return resolved.has_value(); }));
    ASSERT_TRUE(resolved->Ok()) << resolved->error.message;
    EXPECT_EQ(resolved->value, "https://read.example/app?story=abc");

    // Received: the short link arrives as its deep link; any other link as it is.
    w.links.ReceiveLink(made.url);
    w.links.ReceiveLink("https://read.example/app?story=direct");
    // Only the count is awaited, and the links are then searched for in any position. The short
    // link has to be looked up in the store and the direct one does not, so the test relies on no
    // order between them.
    ASSERT_TRUE(w.RunUntil([&] { return w.received.size() == 2; }));
    EXPECT_NE(std::find(w.received.begin(), w.received.end(), "https://read.example/app?story=abc"),
              w.received.end());
    EXPECT_NE(
        std::find(w.received.begin(), w.received.end(), "https://read.example/app?story=direct"),
        w.received.end());

    // Each request draws its own path; a short one has 8 characters.
    const auto second = w.links.CreateShortLinkNow(StoryLink("abc"), {});
    const auto shortOne =
        w.links.CreateShortLinkNow(StoryLink("abc"), {ShortLinkPathLength::Short});
    // Both links were made from the same components, so a path derived from them would repeat
    // here. The differing URLs show that it is not.
    EXPECT_NE(second.url, made.url);
    EXPECT_EQ(shortOne.url.size(), prefix.size() + 8);
    EXPECT_EQ(w.links.ResolveNow(shortOne.url).value, "https://read.example/app?story=abc");
}

// Covers three steps that build on each other: turning the app's own scheme into a short link,
// delivering such links, and looking up in the store whether a link ends at a published story.
TEST(StoreLinkService, TheAppsSchemeAndWhetherALinkLeadsToAStory) {
    LinkWorld w;
    const auto made = w.links.CreateShortLinkNow(StoryLink("abc"), {});
    ASSERT_EQ(made.status, TaskStatus::Completed) << made.error;
    // Skips the domain and the slash after it. Domain has 26 characters, so the code starts at
    // index 27.
    const std::string code = made.url.substr(std::string(Domain).size() + 1);
    EXPECT_EQ(w.links.ShortLinkOf("kavlo://link/" + code), made.url);
    // A query after the code is dropped. A kavlo address that is not under "link" comes back
    // unchanged, as the next check shows.
    EXPECT_EQ(w.links.ShortLinkOf("kavlo://link/" + code + "?x=1"), made.url);
    EXPECT_EQ(w.links.ShortLinkOf("kavlo://story/abc"), "kavlo://story/abc");

    // kavlo://link/CODE arrives as the deep link; kavlo://story/ID as it is.
    w.links.ReceiveLink("kavlo://link/" + code);
    w.links.ReceiveLink("kavlo://story/xyz");
    ASSERT_TRUE(w.RunUntil([&] { return w.received.size() == 2; }));
    EXPECT_NE(std::find(w.received.begin(), w.received.end(), "https://read.example/app?story=abc"),
              w.received.end());
    EXPECT_NE(std::find(w.received.begin(), w.received.end(), "kavlo://story/xyz"),
              w.received.end());

    // A link leads to a story when the catalogue has it published, as the app opens it.
    auto story = [&](const std::string& id, Value publish) {
        DocumentMap fields;
        fields.Set("name", Value(std::string("A story")));
        // A Value without content leaves the field out altogether, which makes a story that says
        // nothing about being published. This differs from a stored false, and both cases appear
        // below.
        if (!publish.IsNone()) fields.Set("publish", publish);
        ASSERT_TRUE(w.store.Set("stories/" + id, fields).Ok());
    };
    story("abc", Value(true));
    // Text counts as a published mark too, whatever the case of its letters and the spaces around
    // it: " True " must be read as true.
    story("textual", Value(std::string(" True ")));
    story("draft", Value(false));
    story("bare", Value());
    // Each pair holds a URL and whether it leads to a story. A `story` parameter is found behind
    // other parameters: "?ref=mail&story=abc" gives abc. Without one the first value is tried:
    // "?x=abc" gives abc, while "?ref=mail&other=1" gives mail, which the store does not have.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"kavlo://story/abc", true},
        {"kavlo://story/abc?episode=e1&page=2", true},
        {"kavlo://story/textual", true},
        {"kavlo://story/nosuchstory", false},
        {"kavlo://story/draft", false},
        {"kavlo://story/bare", false},
        {"kavlo://story/", false},
        {"kavlo://story/?x=1", false},
        {"kavlo://link/" + code, true},
        {made.url, true},
        {"kavlo://link/" + SecureRandom::Text(20), false},
        {std::string(Domain) + "/" + SecureRandom::Text(20), false},
        {"https://read.example/app?story=abc", true},
        {"https://read.example/app?ref=mail&story=abc", true},
        {"https://read.example/app?x=abc", true},  // the first parameter, whatever its name
        {"https://read.example/app?ref=mail&other=1", false},  // "mail" is no story
        {"https://read.example/app?story=nosuchstory", false},
        {"https://read.example/app?story=", false},
        {"https://read.example/app?ref=&other=1", false},
        {"https://read.example/app", false},
        {"kavlo://nothing", false},
    };
    for (const auto& [url, leads] : cases) EXPECT_EQ(w.links.LeadsToStory(url), leads) << url;
}

TEST(StoreLinkService, AnUnknownShortLinkIsAClearErrorAndArrivesUnresolved) {
    LinkWorld w;
    const std::string unknown = std::string(Domain) + "/" + SecureRandom::Text(20);
    auto resolved = w.links.ResolveNow(unknown);
    EXPECT_EQ(resolved.status, TaskStatus::Faulted);
    // A well-formed link that was never registered is NotFound. The links in the loop below are
    // InvalidPath instead, so a caller can tell an unknown link from one that cannot be a short
    // link here.
    EXPECT_EQ(resolved.error.code, StoreErrorCode::NotFound);
    EXPECT_EQ(resolved.error.message, "Unknown short link " + unknown);

    // Three ways to be no short link: another domain, a path that would climb out of the
    // collection when used as a document id, and an empty code after the slash.
    for (const std::string& bad :
         {std::string("https://elsewhere.example/abc"), std::string(Domain) + "/../links/x",
          std::string(Domain) + "/"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(w.links.ResolveNow(bad).error.code, StoreErrorCode::InvalidPath);
    }

    // Received as it is, so that the app can tell the reader it leads nowhere.
    LogRecorder log;
    w.links.ReceiveLink(unknown);
    // Waiting for one received link would stop too early to notice a second delivery, so
    // everything is allowed to finish before the exact list is compared.
    w.Settle();
    EXPECT_EQ(w.received, std::vector<std::string>{unknown});
    // The log line wraps the error message of ResolveNow, so the link appears twice in it. The
    // comparison is exact, so a second error line would fail it as well.
    EXPECT_EQ(log.Texts(LogLevel::Error),
              std::vector<std::string>{"Could not open the link " + unknown +
                                       ": Unknown short link " + unknown});
}

TEST(StoreLinkService, ComponentsAreCheckedBeforeAnythingIsStored) {
    LinkWorld w;
    // `change` spoils or varies one field of the good components. `error` and `warning` are
    // searched for as parts of the message, not compared as a whole.
    struct Case {
        std::function<void(DynamicLinkComponents&)> change;
        std::string error;  // "" when made, with `warning`
        std::string warning;
    };
    // A link of another domain or without an absolute deep link is refused before the call
    // returns.
    for (const std::string domain : {"https://other.example", "http://kavlo.link.example"}) {
        DynamicLinkComponents components = StoryLink("abc");
        components.domainUriPrefix = domain;
        std::vector<ShortLinkResult> results;
        w.links.GetShortLink(components, {},
                             [&](const ShortLinkResult& r) { results.push_back(r); });
        // Nothing has drained the main queue since the call, so a result here can only have been
        // delivered from inside GetShortLink. The second domain differs from the right one in its
        // scheme alone.
        ASSERT_EQ(results.size(), 1u) << domain;
        EXPECT_EQ(results[0].status, TaskStatus::Faulted);
    }
    const std::vector<Case> cases = {
        {[](auto& c) { c.domainUriPrefix = "https://other.example"; }, "makes links on", ""},
        {[](auto& c) { c.link = "read.example/app?story=abc"; }, "not an absolute http(s) URL", ""},
        {[](auto& c) { c.link = "javascript:alert(1)"; }, "not an absolute http(s) URL", ""},
        {[](auto& c) { c.socialMetaTagParameters.title = "a\nb"; }, "control characters", ""},
        {[](auto& c) { c.socialMetaTagParameters.imageUrl = "road.png"; }, "",
         "The preview image is not an absolute http(s) URL"},
        {[](auto& c) { c.domainUriPrefix = std::string(Domain) + "/"; }, "", ""},
    };
    for (const auto& c : cases) {
        DynamicLinkComponents components = StoryLink("abc");
        c.change(components);
        SCOPED_TRACE(components.link + " on " + components.domainUriPrefix);
        std::vector<ShortLinkResult> results;
        w.links.GetShortLink(components, {},
                             [&](const ShortLinkResult& r) { results.push_back(r); });
        // A refused request needs no look at warnings, so the loop moves on. The rows with an
        // empty `error` must complete, with one warning or none.
        if (!c.error.empty()) {
            ASSERT_TRUE(w.RunUntil([&] { return !results.empty(); }));
            EXPECT_EQ(results[0].status, TaskStatus::Faulted);
            EXPECT_NE(results[0].error.find(c.error), std::string::npos) << results[0].error;
            continue;
        }
        ASSERT_TRUE(w.RunUntil([&] { return !results.empty(); }));
        EXPECT_EQ(results[0].status, TaskStatus::Completed) << results[0].error;
        if (c.warning.empty()) {
            EXPECT_TRUE(results[0].warnings.empty());
        } else {
            // A bad preview image does not stop the link from being made. It is reported beside
            // the finished link, unlike a bad deep link, which is an error.
            ASSERT_EQ(results[0].warnings.size(), 1u);
            EXPECT_NE(results[0].warnings[0].find(c.warning), std::string::npos);
        }
    }
    auto all = w.store.List("links");
    ASSERT_TRUE(all.Ok());
    // Eight requests were made: two in the first loop and six from the table. Only the one with
    // the bad image and the one whose domain ends in a slash succeed, so any further document
    // would come from a refused request.
    EXPECT_EQ(all.value.size(), 2u) << "only the two accepted links are stored";
}

}  // namespace
}  // namespace kavlo
