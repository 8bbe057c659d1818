/*
 * Tests the search path of a running server over HTTP, while stories are written straight to its
 * database through a document store. Search sends a query and reduces the answer to a Found, which
 * the tests compare by status, total and order of ids. Stories are stored before the server
 * starts, then come ranking, paging, refused input and revalidation. One more story is written at
 * the end to see a cached result replaced, so that step must stay last.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <thread>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/WireDocuments.h"
#include "platform/net/UrlCoding.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

// `seconds` is the update time that orders equal ranks, so the stories of a test need differing
// values. A story is published unless told otherwise.
DocumentMap Story(const std::string& name, const std::string& author, const std::string& genre,
                  const std::string& description, int64_t seconds, bool publish = true) {
    return DocumentMap{{"name", name},       {"author", author},
                       {"genre", genre},     {"description", description},
                       {"publish", publish}, {"updateTime", Timestamp{seconds, 0}}};
}

// Status 0 means that no answer came, and total -1 that no result was read, which differs from a
// search that found nothing.
struct Found {
    int status = 0;
    int64_t total = -1;
    std::vector<std::string> ids;
    std::string etag;
};

// Only `query` is encoded. `more` is appended as it is, so it must begin with "&" and already be
// fit for a URL.
Found Search(httplib::Client& http, const std::string& query, const std::string& more = "") {
    auto r = http.Get("/v1/search?q=" + UrlCoding::Encode(query) + more);
    Found found;
    if (!r) return found;
    found.status = r->status;
    found.etag = r->get_header_value("ETag");
    // The status and ETag are kept for other answers too, but only a 200 is taken to carry the
    // result's JSON.
    if (r->status != 200) return found;
    rapidjson::Document doc;
    doc.Parse(r->body.c_str());
    found.total = doc["total"].GetInt64();
    for (const auto& d : doc["documents"].GetArray()) found.ids.push_back(d["id"].GetString());
    return found;
}

TEST(SearchService, FindsWordsInAnyFieldCaseAndAccentsAsideRankedByWhereTheyAre) {
    KAVLO_SERVICE_DATABASE(db);
    PostgresDocumentStore owner(PostgresStoreOptions{db.ownerUrl});
    // One story before the migration has run again: the index takes in what was there.
    ASSERT_TRUE(owner.Set("stories/s0", Story("Early Bird", "Ann", "Fable", "", 50)).Ok());
    // The second run uses the service password the fixture already holds, so the role's login
    // stays the same for the server started below.
    SchemaMigration::Options again;
    again.owner.connection = db.ownerUrl;
    again.serviceRole = "kavlo_service";
    again.servicePassword = db.servicePassword;
    SchemaMigration::Run(again);

    ASSERT_TRUE(
        owner.Set("stories/s1", Story("Café Nights", "Zoë Brandt", "Romance", "Love in Paris", 100))
            .Ok());
    ASSERT_TRUE(owner
                    .Set("stories/s2", Story("Sea Wolves", "Ann Lee", "Sea Adventure",
                                             "A CAFE on the shore", 200))
                    .Ok());
    ASSERT_TRUE(
        owner.Set("stories/s3", Story("Cafe Hidden", "Ann", "Romance", "", 300, false)).Ok());
    ASSERT_TRUE(owner.Set("stories/s4", Story("Cafés", "Bo", "Romance", "", 400)).Ok());
    KavloServer server(db.Settings());
    ASSERT_TRUE(server.WaitReady(10s));
    httplib::Client http("127.0.0.1", server.port());

    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // All words of a query must match, though in different fields: "paris cafe" finds s1 by
    // description and name, but not s2, which lacks Paris. For "cafe", s4 (400) precedes s1 (100)
    // by time, and s2 comes last despite being newer than s1, as its match is in the description.
    // Operators and quotes in the last rows must give an empty result, not an error.
    for (const Case& c : std::vector<Case>{
             // Names first (the newer of two equal ranks first), then descriptions; never an
             // unpublished story.
             {"cafe", {"s4", "s1", "s2"}},
             {"CAFÉ", {"s4", "s1", "s2"}},
             {"zoe", {"s1"}},
             {"brandt zoë", {"s1"}},
             {"sea adv", {"s2"}},
             {"romance", {"s4", "s1"}},
             {"ann", {"s2", "s0"}},
             {"early", {"s0"}},
             {"paris cafe", {"s1"}},
             {"nowhere", {}},
             {"!!!", {}},
             {"'; DROP TABLE kavlo_documents; --", {}},
             {"a & b | !c:*", {}},
         }) {
        const Found found = Search(http, c.query);
        EXPECT_EQ(found.status, 200) << c.query;
        EXPECT_EQ(found.ids, c.ids) << c.query;
        // Holds because no case finds more than three stories, which fit on one page.
        EXPECT_EQ(found.total, static_cast<int64_t>(c.ids.size())) << c.query;
    }

    // The full order is s4, s1, s2, so skipping one gives s1; the total still counts all three
    // matches, not the page.
    const Found second = Search(http, "cafe", "&limit=1&offset=1");
    EXPECT_EQ(second.ids, (std::vector<std::string>{"s1"}));
    EXPECT_EQ(second.total, 3);
    EXPECT_EQ(Search(http, "cafe", "&limit=2&offset=5").total, 3) << "past the end";

    // Not UTF-8 (a letter cut after its first byte) is the request's fault, not an outage.
    for (const std::string& bad : {std::string(), std::string(201, 'a'), std::string("\xC5 x")})
        EXPECT_EQ(Search(http, bad).status, 400) << bad.size();
    // Zero, a negative number, values too large and a non-number are each refused with 400, not
    // moved into range.
    for (const std::string more :
         {"&limit=0", "&limit=51", "&limit=x", "&offset=-1", "&offset=10001"})
        EXPECT_EQ(Search(http, "cafe", more).status, 400) << more;
    // Here the parameter is absent altogether, not just empty.
    EXPECT_EQ(http.Get("/v1/search")->status, 400);

    // Cached and revalidated like the catalogue; a new story shows once its change is heard.
    const Found first = Search(http, "wolves");
    // Without a tag the conditional request below would prove nothing.
    ASSERT_FALSE(first.etag.empty());
    // Nothing has been written since the tag was given, so the server may answer 304 without a
    // body.
    auto same = http.Get("/v1/search?q=wolves", {{"If-None-Match", first.etag}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 304);
    EXPECT_EQ(same->get_header_value("Cache-Control"), "public, max-age=60");
    // Written past the server, which therefore learns of it a little later; hence the wait that
    // follows.
    ASSERT_TRUE(owner.Set("stories/s5", Story("Wolves Again", "Cy", "Fable", "", 500)).Ok());
    Found after;
    // Asks again every 20 ms for up to 10 seconds. The sleep comes only after a miss, and on a
    // timeout `after` keeps the last answer for the check below to report.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        after = Search(http, "wolves");
        if (after.total == 2) break;
    }
    EXPECT_EQ(after.ids, (std::vector<std::string>{"s5", "s2"}));
}

}  // namespace
}  // namespace kavlo
