/*
 * Checks the arithmetic between a reading fraction and a zero-based page, then the edits made to a
 * progress document held as JSON text. Find reads one episode's page out of that text; Raise gives
 * back a whole new text, or nothing when the page is not higher. Some cases feed one result into
 * the next call. Whole documents are compared as exact strings, so key order and number formatting
 * count as well as the values.
 */
#include <gtest/gtest.h>

#include "platform/docstore/Value.h"
#include "server/ReaderPageProgress.h"

namespace kavlo {
namespace {

using Page = ReaderPageProgress::Page;

// A fraction times the page count is rounded, not cut: 0.56666666 of 30 is 16.9999998, which must
// count as 17 and give page 16. Results are held within the book, so 0.0 and -1 give page 0 and
// 1.5 of 10 gives page 9.
TEST(ReaderPageProgress, FractionsAndPagesMeetAsKOReaderCountsThem) {
    struct Case {
        double fraction;
        int pages, page;
    };
    // KOReader's page n of N is n / N; Kavlo's zero-based page p reads (p + 1) / N.
    for (const Case& c : std::vector<Case>{{0.0, 10, 0},
                                           {0.1, 10, 0},
                                           {0.5, 10, 4},
                                           {1.0, 10, 9},
                                           {0.0999999, 10, 0},
                                           {17.0 / 30, 30, 16},
                                           {0.56666666, 30, 16},
                                           {0.5, 1, 0},
                                           {1.5, 10, 9},
                                           {-1, 10, 0}})
        EXPECT_EQ(ReaderPageProgress::PageOfFraction(c.fraction, c.pages), c.page)
            << c.fraction << " of " << c.pages;
    // Each page must survive the trip to a fraction and back, even where the fraction, such as
    // 1/7, has no exact binary form.
    for (int pages : {1, 7, 30, 301})
        for (int page = 0; page < pages; ++page)
            ASSERT_EQ(ReaderPageProgress::PageOfFraction(
                          ReaderPageProgress::FractionOfPage(page, pages), pages),
                      page)
                << page << " of " << pages;
}

TEST(ReaderPageProgress, RaisesTheFurthestPageAndNeverLowersIt) {
    // s2 stands before s1 so that a move to the front shows. Page 4 of 10 is stored as (4 + 1) /
    // 10 = 0.5.
    const std::string start =
        R"({"name":"","wishlish":["s9"],"stories":[{"id":"s2","progress":1.0,"readTime":{},)"
        R"("episodes":[{"id":"e1","progress":1.0,"currentPage":0,"totalPages":1}]},)"
        R"({"id":"s1","progress":0.5,"readTime":{},"episodes":[{"id":"s1-e1","progress":0.5,)"
        R"("currentPage":4,"totalPages":10}]}],"changes":{"readTimes":{},"wishlist":{}}})";
    EXPECT_EQ(ReaderPageProgress::Find(start, "s1", "s1-e1"), (Page{4, 10}));
    EXPECT_FALSE(ReaderPageProgress::Find(start, "s1", "s1-e2"));
    EXPECT_FALSE(ReaderPageProgress::Raise(start, "s1", "s1-e1", {4, 10}, 100, 0)) << "same page";
    EXPECT_FALSE(ReaderPageProgress::Raise(start, "s1", "s1-e1", {2, 10}, 100, 0)) << "lower";

    // Page 9 of 10 reads 1.0, which with the 0.5 of s1-e1 makes 1.5 for the story. The last two
    // arguments come back as the pair [100,7] under readTimes.
    const auto raised = ReaderPageProgress::Raise(start, "s1", "s1-e2", {9, 10}, 100, 7);
    ASSERT_TRUE(raised);
    // The story moves to the front, its new episode is appended, the sum is the story's progress,
    // numbers are written as the app writes them and the rest is kept.
    EXPECT_EQ(*raised,
              R"({"name":"","wishlish":["s9"],"stories":[{"id":"s1","progress":1.5,"readTime":{},)"
              R"("episodes":[{"id":"s1-e1","progress":0.5,"currentPage":4,"totalPages":10},)"
              R"({"id":"s1-e2","progress":1.0,"currentPage":9,"totalPages":10}]},)"
              R"({"id":"s2","progress":1.0,"readTime":{},"episodes":[{"id":"e1","progress":1.0,)"
              R"("currentPage":0,"totalPages":1}]}],"changes":{"readTimes":{"s1":[100,7]},)"
              R"("wishlist":{}}})");
    // Raising an episode already listed updates it in place: (6 + 1) / 10 = 0.7, and 0.7 + 1.0 =
    // 1.7 for the story.
    const auto further = ReaderPageProgress::Raise(*raised, "s1", "s1-e1", {6, 10}, 101, 0);
    ASSERT_TRUE(further);
    EXPECT_EQ(ReaderPageProgress::Find(*further, "s1", "s1-e1"), (Page{6, 10}));
    EXPECT_NE(further->find(R"("progress":0.7,"currentPage":6)"), std::string::npos) << *further;
    EXPECT_NE(further->find(R"("id":"s1","progress":1.7,)"), std::string::npos) << *further;

    // Empty text counts as no progress yet, and a document is built from nothing. One third is
    // written with single-precision digits, 0.33333334.
    const auto fresh = ReaderPageProgress::Raise("", "s3", "s3-e1", {0, 3}, 5, 0);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh,
              R"({"stories":[{"id":"s3","progress":0.33333334,"readTime":{},"episodes":[{"id":)"
              R"("s3-e1","progress":0.33333334,"currentPage":0,"totalPages":3}]}],)"
              R"("changes":{"readTimes":{"s3":[5,0]},"wishlist":{}}})");

    // Text of the wrong shape throws instead of being replaced by a fresh document, which would
    // lose what was stored.
    for (const std::string bad : {"[1]", "not json", R"({"stories":{}})"})
        EXPECT_THROW(ReaderPageProgress::Raise(bad, "s1", "e1", {0, 1}, 1, 0), ConversionError)
            << bad;
    // Pages of 10 end at 9, so 10 is refused here, not pulled back as a fraction over 1 is.
    EXPECT_THROW(ReaderPageProgress::Raise(start, "s1", "e1", {10, 10}, 1, 0), ConversionError)
        << "a page past the end";
}

}  // namespace
}  // namespace kavlo
