/*
 * Tests the Atom feeds of a running service, first through a Python reader that walks them from
 * outside, then with single requests for headers, links and error statuses. The escaping of text
 * for XML is tested on its own, without a service.
 */
#include <gtest/gtest.h>

#include "OpdsFixture.h"
#include "server/opds/XmlText.h"
#include "support/RunProgram.h"

namespace kavlo {
namespace {

const std::string Here = KAVLO_OPDS_TEST_DIR;

TEST(Opds1Feed, AReaderOfAtomWalksTheWholeCatalogueAndSearchesThroughOpenSearch) {
    KAVLO_SERVICE_DATABASE(db);
    test::OpdsCatalogue c(db);
    const auto outcome = test::RunProgram(
        {"/usr/bin/python3", Here + "/check_opds1.py",
         "http://127.0.0.1:" + std::to_string(c.server->port()), "sea wolves", "Kavlo"},
        {}, c.bucket.path());
    EXPECT_EQ(outcome.exit, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("found: Sea Wolves\n"), std::string::npos) << outcome.out;
    // The root, both pages of the stories, two sections, every story's episodes and the search.
    const auto feeds = outcome.out.find("feeds read: ");
    // Must hold before the next line, which cuts the number out at an offset from this position.
    ASSERT_NE(feeds, std::string::npos) << outcome.out;
    // 12 is the length of "feeds read: ". The sum is 33, a lower bound, so a reader that fetches
    // more feeds still passes.
    EXPECT_GE(std::stoi(outcome.out.substr(feeds + 12)), 1 + 2 + 2 + 27 + 1) << outcome.out;

    // An episode's entry, exactly.
    auto episodes = c.http->Get("/opds/stories/s2");
    ASSERT_TRUE(episodes);
    EXPECT_EQ(episodes->get_header_value("Content-Type"),
              "application/atom+xml;profile=opds-catalog;kind=acquisition");
    EXPECT_NE(episodes->body.find("<link rel=\"http://opds-spec.org/acquisition/open-access\""
                                  " href=\"https://files.kavlo.example/episodes/s2/ep1.pdf\""
                                  " type=\"application/pdf\"/>"),
              std::string::npos)
        << episodes->body;
    // The ETag of one answer is sent back with a second request, which must then be answered 304.
    auto again =
        c.http->Get("/opds/", {{"If-None-Match", c.http->Get("/opds/")->get_header_value("ETag")}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    // Page 9 is a valid number past the last page, so it is 404 like an unknown story; a search
    // without its query is 400.
    for (const std::string path : {"/opds/stories/none", "/opds/stories?page=9", "/opds/nothing"})
        EXPECT_EQ(c.http->Get(path)->status, 404) << path;
    EXPECT_EQ(c.http->Get("/opds/search")->status, 400);
}

// Characters XML forbids are dropped, not replaced: the bell goes but the tab stays. So are bytes
// that are not valid UTF-8, including a sequence cut short and ED A0 80, which would encode a
// surrogate.
TEST(Opds1Feed, TextIsEscapedForXml) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c :
         std::vector<Case>{{"Tom & Jerry <3", "Tom &amp; Jerry &lt;3"},
                           {"\"quoted\" 'too'", "&quot;quoted&quot; &apos;too&apos;"},
                           {"bell\x07 tab\t", "bell tab\t"},
                           {"caf\xc3\xa9", "caf\xc3\xa9"},
                           {"bad \xff\xfe byte", "bad  byte"},
                           {"cut \xc3", "cut "},
                           {"surrogate \xed\xa0\x80!", "surrogate !"}})
        EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kavlo
