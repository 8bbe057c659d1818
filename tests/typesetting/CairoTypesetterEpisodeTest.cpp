/*
 * Typesets chapters with CairoTypesetter and checks the PDF as a reader would meet it. Most tests
 * pass the bytes to the fixture's Open, which saves them and reopens them with PdfEngine, then
 * compare page sizes, extracted text and outline entries with the chapter put in. The bodies from
 * WordyChapter are numbered words (w1, w2 and so on), so a lost, repeated or misplaced word shows
 * up as a wrong number. Repeatable output is checked on the raw bytes, and hyphenation both
 * directly and through the line ends of a typeset page.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "support/TempDir.h"
#include "typesetting/TypesettingFixtures.h"
#include "typesetting/cairo/CairoTypesetter.h"
#include "typesetting/cairo/Hyphenation.h"

namespace kavlo {
namespace {

// Splits at any run of whitespace, so line breaks and repeated spaces in extracted text yield no
// empty words.
std::vector<std::string> WordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

class CairoTypesetterEpisode : public ::testing::Test {
  protected:
    // Writes the PDF and opens it with the app's PDF engine.
    std::shared_ptr<PdfDocument> Open(const std::string& pdf) {
        // The counter gives each PDF of a test its own file, so opening a second one does not
        // overwrite a file the engine may still be reading.
        const auto file = dir_.path() / ("episode" + std::to_string(++files_) + ".pdf");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the engine opens it.
        std::ofstream(file, std::ios::binary) << pdf;
        auto opened = engine_.Open(file.string());
        // A fatal ASSERT cannot be used in a function that returns a value, so callers check the
        // returned pointer themselves before using it.
        EXPECT_TRUE(opened.Ok()) << opened.error.message;
        return opened.value;
    }

    test::TempDir dir_;
    PdfEngine engine_;
    int files_ = 0;
};

TEST_F(CairoTypesetterEpisode, AShortEpisodeIsOneA5PageWithItsTitles) {
    const auto result = CairoTypesetter().Typeset(test::Heading(3), test::WordyChapter(2, 30));
    EXPECT_EQ(result.pages, 1);
    auto pdf = Open(result.pdf);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->PageCount(), 1);
    const PageSize size = pdf->SizeOfPage(0).value;
    // A5 is 148 x 210 mm; at 72 points to 25.4 mm that is 419.53 x 595.28 points.
    EXPECT_NEAR(size.width, 419.53, 0.01);
    EXPECT_NEAR(size.height, 595.28, 0.01);
    const std::string text = pdf->PageText(0).value;
    EXPECT_NE(text.find("Episode 3"), std::string::npos) << text;
    EXPECT_NE(text.find("The Long Night"), std::string::npos) << text;
    // The trailing space keeps "w10" from matching. Two paragraphs of 30 words end at w60, so this
    // and the next check cover both ends of the body.
    EXPECT_NE(text.find("w1 "), std::string::npos);
    EXPECT_NE(text.find("w60"), std::string::npos);
}

// Every word of the body reaches the pages in its order, whatever the page breaks, and each page
// carries its number.
TEST_F(CairoTypesetterEpisode, ALongEpisodeFlowsOverNumberedPagesLosingNothing) {
    ChapterText chapter = test::WordyChapter(40, 45);  // 1,800 words
    // Every kind of block on the way.
    chapter.blocks.insert(chapter.blocks.begin() + 20, {TextBlock::Kind::SceneBreak, {}});
    // These indices count the scene break already inserted at 20. The heading goes in at 33
    // afterwards, so it does not shift them. None of the changes adds or removes a numbered word,
    // and the total stays 40 x 45 = 1,800.
    chapter.blocks[25].kind = TextBlock::Kind::Quote;
    chapter.blocks[26].spans[0].emphasis = true;
    chapter.blocks[30].spans[0].strong = true;
    chapter.blocks.insert(chapter.blocks.begin() + 33, {TextBlock::Kind::Heading, {{"Interlude"}}});
    const auto result = CairoTypesetter().Typeset(test::Heading(1), chapter);
    auto pdf = Open(result.pdf);
    ASSERT_TRUE(pdf);
    ASSERT_GE(pdf->PageCount(), 4);
    EXPECT_EQ(pdf->PageCount(), result.pages);

    std::vector<std::string> body;
    for (int page = 0; page < pdf->PageCount(); ++page) {
        SCOPED_TRACE(page);
        const std::vector<std::string> words = WordsOf(pdf->PageText(page).value);
        // The folio is the last thing on the page; later pages start with the running head.
        ASSERT_FALSE(words.empty());
        // Pages are counted from 0 here but numbered from 1 in print: page 0 must end in "1".
        EXPECT_EQ(words.back(), std::to_string(page + 1));
        if (page > 0) {
            const std::vector<std::string> head = WordsOf(test::Heading(1).storyName);
            ASSERT_GE(words.size(), head.size());
            EXPECT_TRUE(std::equal(head.begin(), head.end(), words.begin()));
        }
        // Keeps only words such as "w17", which drops the titles, the running head, "Interlude"
        // and the page numbers. The cast matters because isdigit is undefined for negative values,
        // which bytes of UTF-8 text can be where char is signed.
        for (const auto& word : words)
            if (word.size() > 1 && word[0] == 'w' &&
                std::isdigit(static_cast<unsigned char>(word[1])))
                body.push_back(word);
    }
    // The count comes first, so a loss is reported as a total; the loop then proves the order,
    // from w1 at index 0 to w1800 at index 1799.
    ASSERT_EQ(body.size(), 1800u);
    for (size_t i = 0; i < body.size(); ++i)
        ASSERT_EQ(body[i], "w" + std::to_string(i + 1)) << "at word " << i;
}

// The outline holds the episode's title on the first page and, below it, each heading on the
// page where the heading is set, pointing at its line (the headings' order kept).
TEST_F(CairoTypesetterEpisode, TheOutlineListsTheTitleAndEachHeadingOnItsPage) {
    ChapterText chapter = test::WordyChapter(40, 45);
    const std::vector<std::string> headings = {"Before Dawn", "The \u00C9t\u00E9 Road",
                                               "Last Light"};
    // The headings go in from the back to the front, so each index still refers to the original
    // paragraphs. The later insertions push the earlier ones on: they end up at 1, 19 and 38.
    chapter.blocks.insert(chapter.blocks.begin() + 36, {TextBlock::Kind::Heading, {{headings[2]}}});
    // This heading is split into three spans, the middle one with a flag set, yet its outline
    // title must come out as the one joined string in headings[1].
    chapter.blocks.insert(
        chapter.blocks.begin() + 18,
        {TextBlock::Kind::Heading, {{"The "}, {"\u00C9t\u00E9", true}, {" Road"}}});
    chapter.blocks.insert(chapter.blocks.begin() + 1, {TextBlock::Kind::Heading, {{headings[0]}}});
    auto pdf = Open(CairoTypesetter().Typeset(test::Heading(2), chapter).pdf);
    ASSERT_TRUE(pdf);
    const auto outline = pdf->Outline();
    ASSERT_TRUE(outline.Ok()) << outline.error.message;
    // One entry for the episode's title and three for the headings.
    ASSERT_EQ(outline.value.size(), 4u);
    EXPECT_EQ(outline.value[0].title, "The Long Night");
    EXPECT_EQ(outline.value[0].level, 0);
    EXPECT_EQ(outline.value[0].page, 0);
    int lastPage = 0;
    float lastTop = 0;
    for (size_t i = 0; i < headings.size(); ++i) {
        SCOPED_TRACE(headings[i]);
        const PdfOutlineEntry& entry = outline.value[i + 1];
        EXPECT_EQ(entry.title, headings[i]);
        EXPECT_EQ(entry.level, 1);
        ASSERT_GE(entry.page, 0);
        // Position is compared by page first and by top within a page, where top grows downwards.
        // Starting from page 0 and top 0, the first heading must already lie below the top of the
        // first page.
        EXPECT_TRUE(entry.page > lastPage || (entry.page == lastPage && entry.top > lastTop));
        EXPECT_NE(pdf->PageText(entry.page).value.find(headings[i]), std::string::npos);
        // The heading's own line is where the entry points: searching the page finds it there.
        const auto hits = pdf->SearchPage(entry.page, headings[i]);
        ASSERT_TRUE(hits.Ok());
        // A single hit makes the box compared below unambiguous.
        ASSERT_EQ(hits.value.size(), 1u);
        EXPECT_NEAR(hits.value[0].boxes[0].top, entry.top, 0.03);
        lastPage = entry.page;
        lastTop = entry.top;
    }
    EXPECT_GT(lastPage, 1);  // the headings lie on several pages
}

// An untitled chapter's entry is named by the episode.
TEST_F(CairoTypesetterEpisode, AnUntitledEpisodeIsNamedByItsNumberInTheOutline) {
    ChapterText chapter = test::WordyChapter(2, 20);
    chapter.title.clear();
    auto pdf = Open(CairoTypesetter().Typeset(test::Heading(7), chapter).pdf);
    ASSERT_TRUE(pdf);
    const auto outline = pdf->Outline();
    ASSERT_TRUE(outline.Ok());
    // The chapter has no heading blocks, so the episode's own entry is the only one.
    ASSERT_EQ(outline.value.size(), 1u);
    EXPECT_EQ(outline.value[0].title, "Episode 7");
    EXPECT_EQ(outline.value[0].page, 0);
}

TEST_F(CairoTypesetterEpisode, TheSameTextsAndDateGiveTheSameBytes) {
    const ChapterText chapter = test::WordyChapter(6, 40);
    EpisodeHeading heading = test::Heading(1);
    const std::string undated = CairoTypesetter().Typeset(heading, chapter).pdf;
    EXPECT_EQ(undated.find("/CreationDate"), std::string::npos) << "no date unless one is given";
    // Each call uses a new CairoTypesetter, so equal bytes cannot come from state kept in one
    // object.
    EXPECT_EQ(CairoTypesetter().Typeset(heading, chapter).pdf, undated);
    heading.creationDate = "2025-01-02T03:04:05Z";
    const std::string first = CairoTypesetter().Typeset(heading, chapter).pdf;
    const std::string second = CairoTypesetter().Typeset(heading, chapter).pdf;
    EXPECT_EQ(first, second);
    // A PDF date is written as digits without separators, so 2025-01-02T03:04:05 is looked for as
    // 20250102030405.
    EXPECT_NE(first.find("20250102030405"), std::string::npos) << "the date given";
    ChapterText changed = chapter;
    changed.blocks.back().spans.back().text += " more";
    // One added word must change the bytes, which shows that the equality above depends on the
    // text.
    EXPECT_NE(CairoTypesetter().Typeset(heading, changed).pdf, first);
}

// Long words break at their syllables with a hyphen shown, in the heading's language; a
// language without a dictionary is set without hyphens.
TEST_F(CairoTypesetterEpisode, BodyWordsAreHyphenatedByTheirLanguage) {
    const Hyphenation english("en-GB");
    ASSERT_TRUE(english.Available()) << "hyphen-en-gb is installed (deps/debian-packages.txt)";
    const std::string marked = english.Mark("Extraordinary navigation, and a cat.");
    EXPECT_NE(marked.find("\u00AD"), std::string::npos) << marked;
    std::string plain;
    // Removes the soft hyphens again. U+00AD takes two bytes in UTF-8, so a match advances by two:
    // once here and once in the loop header.
    for (size_t at = 0; at < marked.size(); ++at)
        if (marked.compare(at, 2, "\u00AD") == 0)
            ++at;
        else
            plain += marked[at];
    EXPECT_EQ(plain, "Extraordinary navigation, and a cat.") << "only soft hyphens added";
    EXPECT_EQ(english.Mark("a cat sat"), "a cat sat") << "short words stay whole";
    EXPECT_EQ(english.Mark("\u201CEvery"), "\u201CEvery") << "a quote is no letter of a word";
    EXPECT_TRUE(Hyphenation("de").Available());
    EXPECT_FALSE(Hyphenation("zz").Available());
    EXPECT_EQ(Hyphenation("zz").Mark("extraordinary"), "extraordinary");

    ChapterText chapter;
    chapter.title = "Words";
    std::string text;
    for (int i = 0; i < 40; ++i)
        text +=
            "Unquestionably the extraordinarily comprehensive navigational considerations "
            "overwhelmed international representatives. ";
    chapter.blocks.push_back({TextBlock::Kind::Paragraph, {{text}}});
    // Typesets the same chapter in the given language and counts the lines of the first page that
    // end in a hyphen. Extracted text may show it as "-", U+2010 or a soft hyphen, so all three
    // count. The paragraph has no hyphens of its own, so those at its line ends come from broken
    // words.
    auto hyphenatedLines = [&](const std::string& language) {
        EpisodeHeading heading = test::Heading(1);
        heading.language = language;
        auto document = Open(CairoTypesetter().Typeset(heading, chapter).pdf);
        std::istringstream lines(document->PageText(0).value);
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.ends_with("-") || line.ends_with("\u2010") || line.ends_with("\u00AD"))
                ++count;
        return count;
    };
    EXPECT_GT(hyphenatedLines("en"), 3);
    // Same text, unknown language: zero here ties the hyphens counted for "en" to its dictionary.
    EXPECT_EQ(hyphenatedLines("zz"), 0);
}

}  // namespace
}  // namespace kavlo
