/*
 * Feeds short Markdown texts to the chapter parser and checks the title, the blocks and the styled
 * spans it returns, or the message of the error it throws. One long sample covers the accepted
 * syntax in a single pass, so the block indexes checked there follow the order of that text.
 */
#include <gtest/gtest.h>

#include "typesetting/ChapterMarkdown.h"

namespace kavlo {
namespace {

using Kind = TextBlock::Kind;

TEST(ChapterMarkdown, ReadsTheTitleAndEveryKindOfBlock) {
    const ChapterText chapter = ParseChapterMarkdown(
        "\xEF\xBB\xBF# Signing On #\r\n"
        "\r\n"
        "Pell was *fifteen*, small\n"
        "for it, and **very** keen.\n"
        "\n"
        "> The sea is wide,\n"
        "> and cold.\n"
        ">\n"
        "> A second verse.\n"
        "\n"
        "* * *\n"
        "## At Sea\n"
        "A snake_case word, an \\*escaped\\* star and __strong__ _italic_.\n"
        "---\n");
    // The byte order mark, the closing "#" and the Windows line end are all left out of the title.
    EXPECT_EQ(chapter.title, "Signing On");
    ASSERT_EQ(chapter.blocks.size(), 7u);
    EXPECT_EQ(chapter.blocks[0].kind, Kind::Paragraph);
    // The flags are emphasis, then strong. The line break after "small" has become a single space.
    const std::vector<TextSpan> first = {{"Pell was "},
                                         {"fifteen", true, false},
                                         {", small for it, and "},
                                         {"very", false, true},
                                         {" keen."}};
    EXPECT_EQ(chapter.blocks[0].spans, first);
    // A bare ">" ends one quote and starts the next, while a plain line break inside a quote
    // becomes a space.
    EXPECT_EQ(chapter.blocks[1].kind, Kind::Quote);
    EXPECT_EQ(chapter.blocks[1].PlainText(), "The sea is wide, and cold.");
    EXPECT_EQ(chapter.blocks[2].kind, Kind::Quote);
    EXPECT_EQ(chapter.blocks[2].PlainText(), "A second verse.");
    EXPECT_EQ(chapter.blocks[3].kind, Kind::SceneBreak);
    EXPECT_EQ(chapter.blocks[4].kind, Kind::Heading);
    EXPECT_EQ(chapter.blocks[4].PlainText(), "At Sea");
    EXPECT_EQ(chapter.blocks[5].PlainText(),
              "A snake_case word, an *escaped* star and strong italic.");
    // Span 0 runs up to "star and ", because neither the underscore in snake_case nor an escaped
    // star opens a span; span 2 is the space between the styled words.
    EXPECT_EQ(chapter.blocks[5].spans[1], (TextSpan{"strong", false, true}));
    EXPECT_EQ(chapter.blocks[5].spans[3], (TextSpan{"italic", true, false}));
    // Unlike in common Markdown, "---" right under a line of text does not turn that line into a
    // heading.
    EXPECT_EQ(chapter.blocks[6].kind, Kind::SceneBreak);
}

// Once a paragraph has come first, a "#" line is an ordinary heading block.
TEST(ChapterMarkdown, TextBeforeAnyHeadingLeavesTheTitleEmpty) {
    const ChapterText chapter = ParseChapterMarkdown("Just a paragraph.\n\n# Later\n");
    EXPECT_EQ(chapter.title, "");
    ASSERT_EQ(chapter.blocks.size(), 2u);
    EXPECT_EQ(chapter.blocks[1].kind, Kind::Heading);
}

TEST(ChapterMarkdown, RefusesWhatItCannotSet) {
    // Emphasis must close within its paragraph, and the error gives the line. In the last case
    // \xC3 needs a continuation byte after it, which \x28 is not.
    const std::pair<std::string, std::string> cases[] = {
        {"# T\n\nan *open emphasis\n\nnext", "line 3"},
        {"# T\n\nan **open strong", "\"**\""},
        {"# T\n\nbad \xC3\x28 bytes", "UTF-8"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        try {
            ParseChapterMarkdown(text);
            ADD_FAILURE() << "accepted";
        } catch (const ChapterMarkdownError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kavlo
