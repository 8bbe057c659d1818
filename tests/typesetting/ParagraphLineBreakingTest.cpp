// Line ends chosen for a whole paragraph: the chooser on measured widths, and whole chapters
// typeset and read back from the PDF.
#include <gtest/gtest.h>

#include <fstream>

#include "WordSpaces.h"
#include "support/LongDemoChapter.h"
#include "support/TempDir.h"
#include "typesetting/cairo/EpisodeComposer.h"
#include "typesetting/cairo/LineBreaker.h"

namespace kavlo {
namespace {

// Words of the given widths parted by spaces of 4 points: a break after each but the last, and
// the paragraph's end.
std::vector<LineBreaker::Break> Words(const std::vector<double>& widths) {
    std::vector<LineBreaker::Break> breaks;
    double x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        x += widths[i];
        const int spaces = static_cast<int>(i);
        breaks.push_back({x, x + 4, spaces, spaces + 1, false});
        x += 4;
    }
    breaks.back().nextX = breaks.back().endX;
    breaks.back().spacesToNext = breaks.back().spacesToEnd;
    return breaks;
}

TEST(LineBreaker, ChoosesTheLineEndsOfTheWholeParagraph) {
    const LineBreaker::Measure measure{100, 100, 4, 12, 3};
    struct Case {
        const char* name;
        std::vector<double> words;
        std::vector<size_t> ends;
    };
    const Case cases[] = {
        // Filled line by line, the first line takes seven words and leaves the second with one
        // space of 30 points; one word moved down sets both within 12.
        {"a word moved down", {10, 10, 10, 10, 10, 10, 10, 30, 40, 50}, {5, 8, 9}},
        {"a loose line where nothing else fits; the last as it is", {40, 40, 30}, {1, 2}},
        {"one line", {20, 20}, {1}},
        {"a word longer than the line stands alone", {20, 130, 20, 70}, {0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineBreaker::Choose(Words(c.words), measure), c.ends);
    }
    EXPECT_TRUE(LineBreaker::Choose({}, measure).empty());
}

TEST(LineBreaker, BreaksAWordOnlyWhereThatSavesASpaceTooWide) {
    const LineBreaker::Measure measure{100, 100, 4, 12, 3};
    // "aaaa bbbbbb-cccc dddd": breaking after "bbbbbb-" fills the first line; without it the
    // first line keeps one wide space.
    std::vector<LineBreaker::Break> breaks = {
        {45, 49, 0, 1, false},  // after the first word
        {79, 79, 1, 1, true},   // inside the second, a hyphen added
        {100, 104, 1, 2, false},
        {150, 150, 2, 2, false},
    };
    EXPECT_EQ(LineBreaker::Choose(breaks, measure), (std::vector<size_t>{1, 3}));
    // With room for the whole word the hyphen is not taken.
    LineBreaker::Measure wide = measure;
    wide.width = wide.firstWidth = 104;
    EXPECT_EQ(LineBreaker::Choose(breaks, wide), (std::vector<size_t>{2, 3}));
}

TEST(ParagraphLineBreaking, NoWordSpaceOverAnEmWhereLinesCanBeSetOtherwise) {
    const ChapterText chapter = test::LongDemoChapter(KAVLO_DEMO_DIR);
    EpisodeHeading heading{"The Salt Merchant", "Author", 1, "", "test", "en"};
    PageOptions lineByLine, whole;
    lineByLine.wholeParagraphBreaking = false;
    const double column = whole.pageWidth - 2 * whole.marginSide;
    const EpisodePdf before = ComposeEpisode(lineByLine, heading, chapter);
    const EpisodePdf after = ComposeEpisode(whole, heading, chapter);
    const test::TempDir dir;
    std::ofstream(dir / "before.pdf", std::ios::binary) << before.pdf;
    std::ofstream(dir / "after.pdf", std::ios::binary) << after.pdf;
    const auto spacesBefore =
        test::WordSpaces::Of((dir / "before.pdf").string(), whole.bodySize, column);
    const auto spacesAfter =
        test::WordSpaces::Of((dir / "after.pdf").string(), whole.bodySize, column);
    ASSERT_GT(spacesAfter.lineWidest.size(), 1000u);
    std::printf("lines line by line: %zu, %.1f %% over 0.6 em, widest %.2f em\n",
                spacesBefore.lineWidest.size(), 100 * spacesBefore.ShareOver(0.6),
                spacesBefore.Widest());
    std::printf("lines by paragraph: %zu, %.1f %% over 0.6 em, widest %.2f em (%d / %d pages)\n",
                spacesAfter.lineWidest.size(), 100 * spacesAfter.ShareOver(0.6),
                spacesAfter.Widest(), before.pages, after.pages);
    EXPECT_LE(spacesAfter.Widest(), 1.0);
    EXPECT_LT(spacesAfter.ShareOver(0.6), spacesBefore.ShareOver(0.6));
    EXPECT_LT(spacesAfter.Widest(), spacesBefore.Widest());
}

}  // namespace
}  // namespace kavlo
