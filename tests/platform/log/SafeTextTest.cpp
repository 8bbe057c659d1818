/*
 * Checks three text helpers against tables of input and expected output: one that tells
 * well-formed UTF-8 from other bytes, one that escapes whatever could split or cut a log line, and
 * one that shortens text to a byte limit. The tables call the helpers directly. The second test
 * also sends a line through the log and reads it back from a recorder, which shows that the log
 * itself applies the escaping.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/log/Log.h"
#include "platform/log/Utf8.h"

namespace kavlo {
namespace {

using namespace std::string_literals;

TEST(Utf8, WellFormedTextOnly) {
    struct Case {
        std::string text;
        bool utf8;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii, eight bytes and more", true},
        {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", true},
        {"\xED\x9F\xBF", true},           // U+D7FF, the last before the surrogates
        {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
        {"\xED\xB0\x80", false},          // U+DC00: what "\udc00" unescapes to
        {"\xED\xA0\x80", false},          // U+D800
        {"abcdefgh\xED\xA0\x80", false},  // after a run of ASCII words
        {"\xC0\xAF", false},              // overlong "/"
        {"\xE0\x80\xAF", false},          // overlong, three bytes
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\x80", false},                  // stray continuation
        {"\xC3", false},                  // cut short
        {"\xE2\x80", false},
        {"\xFF", false},
    };
    // PrintToString quotes and escapes the text, so a malformed case doesn't garble the failure
    // report.
    for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << testing::PrintToString(c.text);
}

TEST(Utf8, LogLinesCannotBeForgedOrCut) {
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"tide", "tide"},
        {"a\n[error] forged", "a\\n[error] forged"},
        {"a\r\n[error] forged", "a\\r\\n[error] forged"},
        {"a\0b"s, "a\\0b"},
        {"tab\there", "tab\\there"},
        {"\x1B[31mred", "\\x1b[31mred"},
        {"del\x7F", "del\\x7f"},
        {"next\xC2\x85line", "next\\u0085line"},  // U+0085, NEXT LINE
        {"bad\xFFutf8", "bad\\xffutf8"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\\x0Ab", "a\\x0Ab"},  // escapes written before are kept as they are
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeForLog(c.text), c.logged);

    LogRecorder log;
    Log::Info("Received dynamic link {0}", "https://x/?story=a\n[error] boom\0tail"s);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, LogLevel::Info);
    EXPECT_EQ(log.Lines()[0].text,
              "Received dynamic link https://x/?story=a\\n[error] boom\\0tail");
}

TEST(Utf8, ShownTextsAreCappedOnACharacterWithAnEllipsis) {
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string shown;
    };
    // The ellipsis takes three bytes of the limit. Eleven digits capped at 10 keep 7. With a limit
    // of 8, five bytes remain, which would end inside the emoji after "ab", so the cut moves back
    // to 2; with 9, six remain and the emoji fits. A limit below three leaves no room for the
    // ellipsis, and the result is empty.
    const Case cases[] = {
        {"Tide", 10, "Tide"},
        {"0123456789", 10, "0123456789"},
        {"0123456789A", 10, "0123456\xE2\x80\xA6"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 7, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
        {"ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 8, "ab\xE2\x80\xA6"},  // not inside the emoji
        {"ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 9, "ab\xF0\x9F\x98\x80\xE2\x80\xA6"},
        {"abcdef", 2, ""},
    };
    for (const auto& c : cases) {
        const std::string shown = CapForDisplay(c.text, c.maxBytes);
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_LE(shown.size(), c.maxBytes);
        EXPECT_TRUE(IsUtf8(shown));
    }
    const std::string name(1 << 20, 'n');
    EXPECT_EQ(CapForDisplay(name, 256).size(), 256u);
}

}  // namespace
}  // namespace kavlo
