/*
 * Turns a chapter's Markdown text into a title and a list of styled blocks in one pass over its
 * lines. ParseChapterMarkdown sorts each line into blank, heading, scene break or text, in that
 * order of tests. Text lines gather in a pending block, which ends at a blank line, a heading, a
 * scene break, a change between quote and paragraph, or the end of the text. Spans then splits the
 * joined lines of a block into runs of one style, so emphasis may cross a line end but not a
 * block.
 */
#include "typesetting/ChapterMarkdown.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "typesetting/Utf8.h"

namespace kavlo {
namespace {

std::string Trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// Counts the marks while skipping blanks: "* * *" and "---" pass, "*-*" fails on the mixed marks
// and "--" on the count.
bool IsSceneBreak(const std::string& line) {
    char mark = 0;
    int count = 0;
    for (char c : line) {
        if (c == ' ' || c == '\t') continue;
        if (c != '*' && c != '-' && c != '_') return false;
        if (mark && c != mark) return false;
        mark = c;
        ++count;
    }
    return count >= 3;
}

// The heading's text when `line` is an ATX heading ("# Title", "## Title #"), else nothing.
bool HeadingText(const std::string& line, std::string& text) {
    size_t level = 0;
    while (level < line.size() && line[level] == '#') ++level;
    if (level == 0 || level > 6) return false;
    // The hashes need a blank or the line's end after them, so "#tag" stays ordinary text.
    if (level < line.size() && line[level] != ' ' && line[level] != '\t') return false;
    // For "## Title #" this leaves "Title #"; the loop drops the hash and the second trim drops
    // the space that stood before it.
    text = Trim(line.substr(level));
    while (!text.empty() && text.back() == '#') text.pop_back();  // closing hashes
    text = Trim(text);
    return true;
}

// The styled spans of one paragraph's text.
std::vector<TextSpan> Spans(const std::string& text, int line) {
    std::vector<TextSpan> spans;
    bool emphasis = false, strong = false;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) spans.push_back({current, emphasis, strong});
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash as the last character has nothing to escape and is kept as text.
        if (c == '\\' && i + 1 < text.size()) {
            current += text[++i];
            continue;
        }
        if (c != '*' && c != '_') {
            current += c;
            continue;
        }
        // A "_" inside a word (snake_case) is a letter, not a mark.
        if (c == '_' && i > 0 && i + 1 < text.size() &&
            std::isalnum(static_cast<unsigned char>(text[i - 1])) &&
            std::isalnum(static_cast<unsigned char>(text[i + 1]))) {
            current += c;
            continue;
        }
        const bool doubled = i + 1 < text.size() && text[i + 1] == c;
        // The text so far must leave with the old style before a flag flips: "a *b* c" gives "a "
        // plain, "b" emphasised and " c" plain.
        flush();
        if (doubled) {
            strong = !strong;
            ++i;
        } else {
            emphasis = !emphasis;
        }
    }
    flush();
    if (emphasis || strong)
        throw ChapterMarkdownError("line " + std::to_string(line) + ": " +
                                   (strong ? "\"**\"" : "\"*\"") +
                                   " opens a style that the paragraph never closes");
    return spans;
}

}  // namespace

ChapterText ParseChapterMarkdown(const std::string& text) {
    // Once this holds, the later byte-by-byte scans cannot mistake part of a longer character for
    // a mark, because UTF-8 keeps ASCII bytes out of multi-byte sequences.
    if (!IsUtf8(text)) throw ChapterMarkdownError("the text is not UTF-8");
    ChapterText chapter;
    std::vector<std::string> pending;  // the lines of the block being read
    TextBlock::Kind pendingKind = TextBlock::Kind::Paragraph;
    int pendingLine = 0;
    auto finish = [&] {
        if (pending.empty()) return;
        std::string joined;
        for (const auto& line : pending) joined += (joined.empty() ? "" : " ") + line;
        chapter.blocks.push_back({pendingKind, Spans(joined, pendingLine)});
        pending.clear();
    };

    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool firstLine = true;
    while (std::getline(in, raw)) {
        ++number;
        // Trim strips only spaces and tabs, so a leftover carriage return would make a blank line
        // look like text and join two paragraphs.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (firstLine && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);  // a byte order mark
        firstLine = false;
        const std::string line = Trim(raw);
        std::string heading;
        if (line.empty()) {
            finish();
        } else if (HeadingText(line, heading)) {
            finish();
            // Runs after finish(), so text above the heading already counts as a block and makes
            // it an inner heading. A title is stored as it stands, without passing through Spans.
            if (chapter.title.empty() && chapter.blocks.empty())
                chapter.title = heading;
            else
                chapter.blocks.push_back({TextBlock::Kind::Heading, Spans(heading, number)});
        } else if (IsSceneBreak(line)) {
            finish();
            chapter.blocks.push_back({TextBlock::Kind::SceneBreak, {}});
        } else {
            const bool quote = line[0] == '>';
            const std::string content = quote ? Trim(line.substr(1)) : line;
            const TextBlock::Kind kind =
                quote ? TextBlock::Kind::Quote : TextBlock::Kind::Paragraph;
            if (!pending.empty() && kind != pendingKind) finish();
            if (pending.empty()) {
                pendingKind = kind;
                // A style left open is reported with the first line of its block, wherever the
                // mark itself stands.
                pendingLine = number;
            }
            if (quote && content.empty())
                finish();  // ">" alone parts two quoted paragraphs
            else
                pending.push_back(content);
        }
    }
    // The last block may have no blank line after it to end it.
    finish();
    return chapter;
}

}  // namespace kavlo
