/*
 * Runs a whole KavloServer over a test database and checks its link, document and event endpoints
 * over HTTP. One test follows a short link from its creation to the JSON answer and the browser
 * page, another sends a table of bad requests, and the last exceeds the creation limit. Requests
 * start from the valid components built here, with one field spoiled where a refusal is wanted.
 * Tests about refusal also query the database directly, since a correct status alone would not
 * show that nothing was stored.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/analytics/EventBatchJson.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/links/LinkComponentsJson.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

// Gives components the server accepts, so a test that changes one field knows which field caused
// the refusal. The story goes into the link unescaped and must be fit for a URL.
DynamicLinkComponents Components(const std::string& story, const std::string& title) {
    DynamicLinkComponents c;
    c.link = "https://kavlo.example/?story=" + story;
    c.domainUriPrefix = "https://kavlo.link.example";
    c.iOSParameters = {"zod.idorir.kavlo", "1612345678",
                       "itms-apps://apps.iphone-store.example/app/id1612345678"};
    c.androidParameters.packageName = "zod.idorir.kavlo";
    c.socialMetaTagParameters = {title, "Read complete novel", "https://pictures.example/s1.png"};
    return c;
}

// Uses the project's own writer, so the server is tested against the form that writer produces.
std::string Body(const DynamicLinkComponents& c) { return LinkComponentsJson::Write(c, {}); }

// A plain text search, enough for compact JSON with simple string values. It returns "" if the
// member is absent, is not a string, or has a space after its colon, and an escaped quote would
// end the value early.
std::string Member(const std::string& json, const std::string& name) {
    const auto at = json.find("\"" + name + "\":\"");
    if (at == std::string::npos) return "";
    // The 4 covers two quotes, the colon and the opening quote. In {"token":"abc"} the match is at
    // 1 and the name has 5 letters, so the value starts at 10.
    const auto start = at + name.size() + 4;
    return json.substr(start, json.find('"', start) - start);
}

TEST(LinkService, MadeResolvedAndShownToABrowser) {
    KAVLO_SERVICE_DATABASE(db);
    // Declared after the database so that it is destroyed first, while the database object still
    // exists.
    KavloServer server(db.Settings());
    httplib::Client http("127.0.0.1", server.port());

    // The title holds the characters that have a meaning in HTML, for the escaping check further
    // down.
    auto made = http.Post("/v1/links", Body(Components("abc", "The <Night> & \"Day\"")),
                          "application/json");
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 201) << made->body;
    const std::string shortLink = Member(made->body, "shortLink");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    ASSERT_EQ(shortLink.rfind("https://kavlo.link.example/", 0), 0u) << made->body;
    const std::string code = shortLink.substr(std::string("https://kavlo.link.example/").size());
    EXPECT_EQ(code.size(), 20u);

    // The same code has two views: JSON under /v1/links/ and an HTML page at the root.
    auto resolved = http.Get("/v1/links/" + code);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->status, 200);
    EXPECT_EQ(Member(resolved->body, "link"), "https://kavlo.example/?story=abc");

    auto page = http.Get("/" + code);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The title must come out escaped, and the store link is an https address although the
    // component holds an itms-apps one. The literals are wrapped in std::string so that the list
    // has a single element type.
    for (const std::string& part :
         {std::string(
              "<meta property=\"og:title\" content=\"The &lt;Night&gt; &amp; &quot;Day&quot;\">"),
          std::string("<meta property=\"og:description\" content=\"Read complete novel\">"),
          std::string("<meta property=\"og:image\" content=\"https://pictures.example/s1.png\">"),
          "<a class=\"open\" href=\"kavlo://link/" + code + "\">Open in Kavlo</a>",
          std::string("https://apps.iphone-store.example/us/app/kavlo-stories/id1612345678"),
          std::string("https://play.android-store.example/store/apps/details?id=zod.idorir.kavlo")})
        EXPECT_NE(page->body.find(part), std::string::npos) << part << "\n" << page->body;
    // Looks through the whole page, because the title could also appear unescaped outside the meta
    // tag.
    EXPECT_EQ(page->body.find("<Night>"), std::string::npos);

    // Has the 20 characters of a real code, so it is refused for being unknown and not for its
    // length.
    auto unknown = http.Get("/AAAAAAAAAAAAAAAAAAAA");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(http.Get("/v1/links/AAAAAAAAAAAAAAAAAAAA")->status, 404);
}

// Each bad request gets its status, and none of them writes anything.
TEST(LinkService, BadRequestsAreRefusedAndWriteNothing) {
    KAVLO_SERVICE_DATABASE(db);
    // Catalogue documents are refused to clients, so the story is stored through the database
    // owner's connection. It gives the write attempts below a real document to aim at.
    PostgresDocumentStore owner({db.ownerUrl});
    ASSERT_TRUE(owner.Set("stories/s1", DocumentMap{{"name", "S"}, {"publish", true}}).Ok());
    auto settings = db.Settings();
    // Small limits keep the requests small: the 5000 byte body is over 4096, and a batch of 11
    // events is over 10.
    settings.http.maxBodyBytes = 4096;
    settings.events.maxEvents = 10;
    KavloServer server(settings);
    httplib::Client http("127.0.0.1", server.port());
    // Events need a token, so without one the bad batches could be refused for the wrong reason.
    auto issued = http.Post("/v1/events/tokens", "", "application/json");
    ASSERT_TRUE(issued && issued->status == 201);
    const std::string token = Member(issued->body, "token");
    // Each of these three differs from valid components in one field.
    auto wrongDomain = Components("abc", "T");
    wrongDomain.domainUriPrefix = "https://evil.example";
    auto scriptLink = Components("abc", "T");
    scriptLink.link = "javascript:alert(1)";
    auto controls = Components("abc", "T\x01");

    // One event more than allowed. The events are tiny, so the batch stays under the body limit
    // and is refused with 400 for its count, not with 413 for its size.
    std::vector<AnalyticsEvent> many(settings.events.maxEvents + 1,
                                     AnalyticsEvent{Timestamp{1, 0}, "i", "e", std::nullopt});
    const std::string bigBatch = EventBatchJson::Write("big", many);
    struct Case {
        const char* what;
        std::string method, path, body;
        int status;
    };
    // The status tells the kinds of refusal apart: 400 for input that can't be read or accepted,
    // 404 for what is not offered, 403 for writes that are not allowed, 405 for a method the path
    // doesn't take. The escaped "%2E%2E" must be refused just as ".." would be.
    const std::vector<Case> cases = {
        {"oversized body", "POST", "/v1/links", std::string(5000, 'x'), 413},
        {"malformed JSON", "POST", "/v1/links", "{\"link\": ", 400},
        {"JSON that is not an object", "POST", "/v1/links", "[1,2]", 400},
        {"a component of the wrong type", "POST", "/v1/links",
         "{\"link\": 5, \"domainUriPrefix\": \"x\"}", 400},
        {"another link domain", "POST", "/v1/links", Body(wrongDomain), 400},
        {"a deep link that is not http(s)", "POST", "/v1/links", Body(scriptLink), 400},
        {"control characters in a component", "POST", "/v1/links", Body(controls), 400},
        {"\"..\" in a document path", "GET", "/v1/documents/stories/%2E%2E", "", 400},
        {"a control character in a path", "GET", "/v1/documents/stories/a%01b", "", 400},
        {"an empty segment", "GET", "/v1/documents/stories//s1", "", 400},
        {"a broken escape in the query", "GET", "/v1/collections/stories?field=%zz", "", 400},
        {"a query without its value", "GET", "/v1/collections/stories?field=publish", "", 400},
        {"equals that is not typed JSON", "GET", "/v1/collections/stories?field=publish&equals=yes",
         "", 400},
        {"an unknown collection", "GET", "/v1/collections/secrets", "", 404},
        {"reader documents are not catalogue", "GET", "/v1/documents/users/u1", "", 404},
        {"links are not catalogue", "GET", "/v1/collections/links", "", 404},
        {"a nested collection", "GET", "/v1/collections/stories/s1/notes", "", 404},
        {"writing a catalogue document", "PUT", "/v1/documents/stories/s1", "{\"name\":\"Mine\"}",
         403},
        {"patching a catalogue document", "PATCH", "/v1/documents/stories/s1", "{}", 403},
        {"deleting a catalogue document", "DELETE", "/v1/documents/stories/s1", "", 403},
        {"posting to a collection", "POST", "/v1/collections/stories", "{}", 403},
        {"changing a short link", "PUT", "/v1/links/abcdefgh", "{}", 403},
        {"reading the link list", "GET", "/v1/links", "", 405},
        {"a path of nothing", "GET", "/nothing/here", "", 404},
        {"an event batch that is not JSON", "POST", "/v1/events", "{\"batch\":", 400},
        {"an event without a time", "POST", "/v1/events",
         "{\"batch\":\"b1\",\"events\":[{\"installId\":\"i\",\"name\":\"e\"}]}", 400},
        {"a batch over the limit", "POST", "/v1/events", bigBatch, 400},
        {"reading the events", "GET", "/v1/events", "", 405},
    };
    // A cheap fingerprint of the table: the count changes with an added or removed row, the
    // greatest body with many edits. Without coalesce an empty table would give NULL for the whole
    // text. It is taken after the seeding and the token request, so their writes are not blamed on
    // the cases.
    const std::string before = test::PostgresServer::Shared().Execute(
        "SELECT count(*) || '/' || coalesce(max(body), '') FROM kavlo_documents", db.database);
    for (const auto& c : cases) {
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        request.body = c.body;
        if (!c.body.empty()) request.set_header("Content-Type", "application/json");
        request.set_header("Authorization", "Bearer " + token);  // events need a sender's token
        // The general send is used because the cases differ in method.
        auto response = http.send(request);
        ASSERT_TRUE(response) << c.what;
        EXPECT_EQ(response->status, c.status) << c.what << ": " << response->body;
    }
    EXPECT_EQ(
        test::PostgresServer::Shared().Execute(
            "SELECT count(*) || '/' || coalesce(max(body), '') FROM kavlo_documents", db.database),
        before);
    // Events have a table of their own, which the fingerprint doesn't cover.
    EXPECT_EQ(test::PostgresServer::Shared().Execute("SELECT count(*) FROM analytics_events",
                                                     db.database),
              "0");
}

TEST(LinkService, AFloodOfCreationsFromOneClientIsCutOff) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    // Set below the 8 posts made here, so the limit is reached within the loop.
    settings.linkCreationsPerMinute = 5;
    KavloServer server(settings);
    httplib::Client http("127.0.0.1", server.port());
    std::vector<int> statuses;
    for (int i = 0; i < 8; ++i) {
        // A different story each time, so that each post asks for a new link.
        auto r = http.Post("/v1/links", Body(Components("s" + std::to_string(i), "T")),
                           "application/json");
        ASSERT_TRUE(r);
        statuses.push_back(r->status);
        if (r->status == 429) {
            EXPECT_EQ(r->get_header_value("Retry-After"), "60");
        }
    }
    // Compares the whole sequence, which also proves that no creation was let through after the
    // first refusal.
    EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201, 201, 201, 429, 429, 429}));
    // Five rows for five 201 answers: the refused posts stored nothing.
    EXPECT_EQ(test::PostgresServer::Shared().Execute(
                  "SELECT count(*) FROM kavlo_documents WHERE collection = 'links'", db.database),
              "5");
}

}  // namespace
}  // namespace kavlo
