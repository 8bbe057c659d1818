/*
 * Checks how chapter Markdown becomes a title and a list of typed blocks made of styled spans, and
 * how the language of a text is guessed. The parser tests pass in whole chapters, so line joining,
 * emphasis, escapes and printer's punctuation are checked through one call. Input that cannot be
 * set must raise an error whose message points to the trouble. The language guess is checked apart
 * from the parser, on plain sentences.
 */
#include <gtest/gtest.h>

#include "typesetting/ChapterMarkdown.h"
#include "typesetting/LanguageGuess.h"

namespace kavlo {
namespace {

using Kind = TextBlock::Kind;

TEST(ChapterMarkdown, ReadsTheTitleAndEveryKindOfBlock) {
    // The byte order mark, the closing # and the CRLF ends must all be gone from the title. With
    // the mark left in, the first line would not begin with #.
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
    EXPECT_EQ(chapter.title, "Signing On");
    // The title is not counted as a block. The bare ">" line splits the quotation in two, and the
    // "---" right under a text line is a scene break of its own, not an underline that makes that
    // text a heading.
    ASSERT_EQ(chapter.blocks.size(), 7u);
    EXPECT_EQ(chapter.blocks[0].kind, Kind::Paragraph);
    // The first flag is set by single markers, the second by double ones. The line end after
    // "small" has become one space.
    const std::vector<TextSpan> first = {{"Pell was "},
                                         {"fifteen", true, false},
                                         {", small for it, and "},
                                         {"very", false, true},
                                         {" keen."}};
    EXPECT_EQ(chapter.blocks[0].spans, first);
    EXPECT_EQ(chapter.blocks[1].kind, Kind::Quote);
    EXPECT_EQ(chapter.blocks[1].PlainText(), "The sea is wide, and cold.");
    EXPECT_EQ(chapter.blocks[2].kind, Kind::Quote);
    EXPECT_EQ(chapter.blocks[2].PlainText(), "A second verse.");
    EXPECT_EQ(chapter.blocks[3].kind, Kind::SceneBreak);
    EXPECT_EQ(chapter.blocks[4].kind, Kind::Heading);
    EXPECT_EQ(chapter.blocks[4].PlainText(), "At Sea");
    EXPECT_EQ(chapter.blocks[5].PlainText(),
              "A snake_case word, an *escaped* star and strong italic.");
    // Escaped stars and the underscore in snake_case start no span, so span 0 runs up to "strong"
    // and span 2 is the lone space before "italic".
    EXPECT_EQ(chapter.blocks[5].spans[1], (TextSpan{"strong", false, true}));
    EXPECT_EQ(chapter.blocks[5].spans[3], (TextSpan{"italic", true, false}));
    EXPECT_EQ(chapter.blocks[6].kind, Kind::SceneBreak);
}

TEST(ChapterMarkdown, TextBeforeAnyHeadingLeavesTheTitleEmpty) {
    const ChapterText chapter = ParseChapterMarkdown("Just a paragraph.\n\n# Later\n");
    EXPECT_EQ(chapter.title, "");
    ASSERT_EQ(chapter.blocks.size(), 2u);
    EXPECT_EQ(chapter.blocks[1].kind, Kind::Heading);
}

TEST(ChapterMarkdown, RefusesWhatItCannotSet) {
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

namespace kavlo {
namespace {

// Typewriter punctuation becomes the printer's; a backslash keeps a character as typed.
TEST(ChapterMarkdown, SetsPrintersQuotesApostrophesAndDashes) {
    // Three hyphens have to be matched before two, or "wait---no" would come out as an en dash and
    // a hyphen.
    const std::pair<const char*, const char*> cases[] = {
        {R"(She said "no.")", "She said \u201Cno.\u201D"},
        {R"("Quick," he said)", "\u201CQuick,\u201D he said"},
        {"The sailor's knot, don't", "The sailor\u2019s knot, don\u2019t"},
        {"'Tis the 'old' way", "\u2018Tis the \u2018old\u2019 way"},
        {"pages 10--12", "pages 10\u201312"},
        {"wait---no", "wait\u2014no"},
        {"wait -- \"no\"", "wait \u2013 \u201Cno\u201D"},
        {R"(a \"straight\" one, 5\' and \-\-)", "a \"straight\" one, 5' and --"},
        {"(\"inside\")", "(\u201Cinside\u201D)"},
    };
    for (const auto& [typed, set] : cases) {
        SCOPED_TRACE(typed);
        const ChapterText chapter = ParseChapterMarkdown(std::string("# T\n\n") + typed + "\n");
        ASSERT_EQ(chapter.blocks.size(), 1u);
        std::string text;
        // Joining the spans keeps the check independent of where the parser divides the text.
        for (const TextSpan& span : chapter.blocks[0].spans) text += span.text;
        EXPECT_EQ(text, set);
    }
    EXPECT_EQ(ParseChapterMarkdown("# The Salt Merchant's \"Daughter\"\n\nx\n").title,
              "The Salt Merchant\u2019s \u201CDaughter\u201D");
    EXPECT_EQ(TypographicText("Gull's Point -- a \\'tale\\'"), "Gull\u2019s Point \u2013 a 'tale'");
    // Across a change of style the quote still knows what came before it.
    const ChapterText styled = ParseChapterMarkdown("# T\n\n*the ship*'s bell\n");
    // Judged by its own span alone, the mark would stand first, like the one in 'Tis above, and
    // turn into U+2018.
    EXPECT_EQ(styled.blocks[0].spans[1].text, "\u2019s bell");
}

TEST(LanguageGuess, NamesTheLanguageOfTheText) {
    EXPECT_EQ(GuessLanguage("The captain watched him and said that it was late."), "en");
    EXPECT_EQ(GuessLanguage("Der Kapitän sah ihn an und sagte, dass es nicht spät ist."), "de");
    EXPECT_EQ(GuessLanguage("Le capitaine le regarda et dit que la mer est calme."), "fr");
    // The French and Spanish samples both contain "que", so that word alone cannot decide between
    // them.
    EXPECT_EQ(GuessLanguage("El capitán lo miró y dijo que los barcos del puerto se van."), "es");
    // Text without words falls back to "en", so that answer does not prove English was recognised.
    EXPECT_EQ(GuessLanguage("1234 ..."), "en");
}

}  // namespace
}  // namespace kavlo
