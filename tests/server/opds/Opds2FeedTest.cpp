/*
 * Tests the JSON feeds of a running service in two ways. One test saves answers to files and has a
 * Python checker hold them against a schema; the other parses answers and compares counts, order,
 * links and statuses with the catalogue the fixture publishes. The expected numbers come from that
 * fixture, so a change to its stories, sections or picture sizes must be carried over here.
 */
#include <gtest/gtest.h>

#include "OpdsFixture.h"
#include "support/RunProgram.h"

namespace kavlo {
namespace {

const std::string Here = KAVLO_OPDS_TEST_DIR;

// Runs the schema checker over KIND=FILE arguments; its report, "" when every answer holds.
std::string Check(const std::vector<std::string>& answers, const std::filesystem::path& dir) {
    // The script takes the schema first and the answers after it, so the order of these arguments
    // matters.
    std::vector<std::string> args = {"/usr/bin/python3", Here + "/check_opds2.py",
                                     Here + "/opds2.schema.json"};
    args.insert(args.end(), answers.begin(), answers.end());
    auto outcome = test::RunProgram(args, {}, dir);
    // Only the exit code decides. A failure adds the code to the report, so the report is not
    // empty even if the script printed nothing.
    if (outcome.exit == 0) return "";
    return outcome.out + outcome.err + " (exit " + std::to_string(outcome.exit) + ")";
}

// Parses an answer whatever its status. Without an answer the document stays null, and looking up
// a member in it would trip an assertion in RapidJSON.
rapidjson::Document Json(httplib::Client& http, const std::string& path) {
    rapidjson::Document doc;
    auto r = http.Get(path);
    if (r) doc.Parse(r->body.c_str());
    return doc;
}

// Gives the href of the first link with this rel, or "" when there is none, which lets a test
// check that a link is absent. It expects rel to be a single string, not a list.
std::string Rel(const rapidjson::Value& links, const std::string& rel) {
    for (const auto& link : links.GetArray())
        if (link.HasMember("rel") && rel == link["rel"].GetString())
            return link["href"].GetString();
    return "";
}

TEST(Opds2Feed, EveryAnswerHoldsToTheRules) {
    KAVLO_SERVICE_DATABASE(db);
    test::OpdsCatalogue c(db);
    // The word before "=" is the kind of answer the file is checked as. Save records a failure
    // itself when a request is not answered 200.
    std::vector<std::string> answers = {
        "root=" + c.Save("/opds/v2/", "root.json"),
        "storiesFeed=" + c.Save("/opds/v2/stories", "stories.json"),
        "storiesFeed=" + c.Save("/opds/v2/stories?page=2", "stories2.json"),
        "storiesFeed=" + c.Save("/opds/v2/stories?genre=Romance", "romance.json"),
        "sectionFeed=" + c.Save("/opds/v2/sections/slider", "slider.json"),
        "story=" + c.Save("/opds/v2/stories/s1", "s1.json"),
        "episodesFeed=" + c.Save("/opds/v2/stories/s1/episodes", "s1-episodes.json"),
        "searchFeed=" + c.Save("/opds/v2/search?query=sea", "search.json"),
        "searchFeed=" + c.Save("/opds/v2/search?query=fable&page=2", "search2.json"),
    };
    EXPECT_EQ(Check(answers, c.bucket.path()), "");

    // The checker does catch a broken answer.
    std::ofstream(c.bucket / "broken.json") << R"({"metadata":{},"links":[]})";
    EXPECT_NE(Check({"root=" + (c.bucket / "broken.json").string()}, c.bucket.path()), "");
    // The same path passes as storiesFeed above, so a refusal here shows that the kind given is
    // really applied.
    EXPECT_NE(Check({"episodesFeed=" + c.Save("/opds/v2/stories", "s.json")}, c.bucket.path()), "")
        << "stories are not episodes";
}

TEST(Opds2Feed, ListsPageFacetAndLinkTheCatalogue) {
    KAVLO_SERVICE_DATABASE(db);
    test::OpdsCatalogue c(db);
    auto root = Json(*c.http, "/opds/v2/");
    ASSERT_TRUE(root.IsObject());
    // The groups follow the index of the home sections: slider is 0, grid is 1. The slider has no
    // name in the fixture and appears as "Featured".
    ASSERT_EQ(root["groups"].Size(), 2u);
    EXPECT_STREQ(root["groups"][0]["metadata"]["title"].GetString(), "Featured");
    EXPECT_EQ(root["groups"][0]["publications"].Size(), 2u);
    EXPECT_STREQ(root["groups"][1]["metadata"]["title"].GetString(), "Everything");
    EXPECT_EQ(root["groups"][1]["publications"].Size(), 1u) << "the unpublished story is left out";
    EXPECT_EQ(Rel(root["links"], "search"), "/opds/v2/search{?query}");

    // 27 published stories, newest first, 20 a page.
    auto first = Json(*c.http, "/opds/v2/stories");
    // 27 is s1, s2 and the 25 fables. Sea Wolves leads because its update time, 2000, is the
    // highest of the published stories.
    EXPECT_EQ(first["metadata"]["numberOfItems"].GetInt(), 27);
    EXPECT_EQ(first["metadata"]["itemsPerPage"].GetInt(), 20);
    EXPECT_EQ(first["publications"].Size(), 20u);
    EXPECT_STREQ(first["publications"][0]["metadata"]["title"].GetString(), "Sea Wolves");
    EXPECT_EQ(Rel(first["links"], "next"), "/opds/v2/stories?page=2");
    EXPECT_EQ(Rel(first["links"], "last"), "/opds/v2/stories?page=2");
    EXPECT_EQ(Rel(first["links"], "previous"), "");
    // The second page is reached through the link the first one gave, so the link itself is
    // tested. It holds 27 - 20 = 7 stories.
    auto second = Json(*c.http, Rel(first["links"], "next"));
    EXPECT_EQ(second["metadata"]["currentPage"].GetInt(), 2);
    EXPECT_EQ(second["publications"].Size(), 7u);
    // The link back to page 1 is the plain path, without a page parameter.
    EXPECT_EQ(Rel(second["links"], "previous"), "/opds/v2/stories");
    EXPECT_EQ(Rel(second["links"], "next"), "");

    // The genre facets: every genre, `self` on the one shown.
    auto romance = Json(*c.http, "/opds/v2/stories?genre=Romance");
    EXPECT_EQ(romance["metadata"]["numberOfItems"].GetInt(), 1);
    std::vector<std::string> titles;
    std::string active;
    // Titles are collected in feed order, so the comparison below also fixes that "All" comes
    // first and the genres follow alphabetically.
    for (const auto& link : romance["facets"][0]["links"].GetArray()) {
        titles.push_back(link["title"].GetString());
        if (link.HasMember("rel") && std::string(link["rel"].GetString()) == "self")
            active = link["title"].GetString();
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"All", "Fable", "Romance", "Sea Adventure"}));
    EXPECT_EQ(active, "Romance");
    // The genre must be percent-decoded before it is matched, or the space in "Sea Adventure"
    // would find nothing.
    EXPECT_EQ(Json(*c.http, "/opds/v2/stories?genre=Sea%20Adventure")["publications"].Size(), 1u);

    // A story: its own type, its first episode, its pictures with their sizes.
    auto story = c.http->Get("/opds/v2/stories/s2");
    ASSERT_TRUE(story);
    EXPECT_EQ(story->get_header_value("Content-Type"), "application/opds-publication+json");
    rapidjson::Document s2;
    s2.Parse(story->body.c_str());
    EXPECT_EQ(Rel(s2["links"], "http://opds-spec.org/acquisition/open-access"),
              "https://files.kavlo.example/episodes/s2/ep1.pdf");
    // Type and size are joined into one string, such as "image/jpeg 120x67", so one comparison
    // covers both and the order. The fixture's story document holds no sizes; these are the ones
    // its picture files are written with.
    std::vector<std::string> images;
    for (const auto& image : s2["images"].GetArray())
        images.push_back(std::string(image["type"].GetString()) + " " +
                         std::to_string(image["width"].GetInt()) + "x" +
                         std::to_string(image["height"].GetInt()));
    EXPECT_EQ(images, (std::vector<std::string>{"image/png 60x90", "image/jpeg 120x67",
                                                "image/png 32x32"}));

    // Its episodes, members of its series in order.
    auto episodes = Json(*c.http, "/opds/v2/stories/s1/episodes");
    // The size is asserted first because the loop indexes three entries. Positions in the series
    // count from 1, so entry 0 has position 1.
    ASSERT_EQ(episodes["publications"].Size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& p = episodes["publications"][i];
        EXPECT_STREQ(p["metadata"]["belongsTo"]["series"][0]["name"].GetString(), "Café Nights");
        EXPECT_EQ(p["metadata"]["belongsTo"]["series"][0]["position"].GetInt(), i + 1);
        EXPECT_EQ(Rel(p["links"], "http://opds-spec.org/acquisition/open-access"),
                  "https://files.kavlo.example/episodes/s1/ep" + std::to_string(i + 1) + ".pdf");
    }

    // Cached and revalidated like the catalogue.
    auto feed = c.http->Get("/opds/v2/");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->get_header_value("Content-Type"), "application/opds+json");
    EXPECT_EQ(feed->get_header_value("Cache-Control"), "public, max-age=60");
    auto again = c.http->Get("/opds/v2/", {{"If-None-Match", feed->get_header_value("ETag")}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);

    struct Refused {
        std::string path;
        int status;
    };
    // Page 3 is a number but lies past the two pages, hence 404; 0 and x are no page numbers at
    // all, hence 400. The unpublished s3 gets the same 404 as a story that does not exist.
    for (const Refused& r : std::vector<Refused>{{"/opds/v2/stories?page=3", 404},
                                                 {"/opds/v2/stories?page=0", 400},
                                                 {"/opds/v2/stories?page=x", 400},
                                                 {"/opds/v2/stories/s3", 404},
                                                 {"/opds/v2/stories/none/episodes", 404},
                                                 {"/opds/v2/sections/none", 404},
                                                 {"/opds/v2/search", 400},
                                                 {"/opds/v2/other", 404}}) {
        auto answer = c.http->Get(r.path);
        // Without an answer the result is empty, and reading its status would dereference null.
        ASSERT_TRUE(answer) << r.path;
        EXPECT_EQ(answer->status, r.status) << r.path;
    }
}

}  // namespace
}  // namespace kavlo
