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

// Printers' punctuation for the typewriter's: quotes and apostrophes turned by what comes
// before them, "--" an en dash and "---" an em dash. Reads text[i] (and a dash's followers),
// appends to `out` and moves `i` to the last character used; false when text[i] is none of them.
// `before` is the last character set so far (0 at the start).
bool AppendTypographic(const std::string& text, size_t& i, char before, std::string& out) {
    const char c = text[i];
    // After a space, an opening bracket or a dash, or at the start, a quote opens.
    const bool opening = before == 0 || before == ' ' || before == '\t' || before == '(' ||
                         before == '[' || before == '{' ||
                         (out.size() >= 3 && (out.compare(out.size() - 3, 3, "\u2014") == 0 ||
                                              out.compare(out.size() - 3, 3, "\u2013") == 0 ||
                                              out.compare(out.size() - 3, 3, "\u201C") == 0));
    if (c == '"') {
        out += opening ? "\u201C" : "\u201D";
        return true;
    }
    if (c == '\'') {
        out += opening ? "\u2018" : "\u2019";  // an apostrophe is a closing quote's shape
        return true;
    }
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
        const bool em = i + 2 < text.size() && text[i + 2] == '-';
        out += em ? "\u2014" : "\u2013";
        i += em ? 2 : 1;
        return true;
    }
    return false;
}

char LastByte(const std::string& a, const std::string& b) {
    return !b.empty() ? b.back() : !a.empty() ? a.back() : 0;
}

// The styled spans of one paragraph's text.
std::vector<TextSpan> Spans(const std::string& text, int line) {
    std::vector<TextSpan> spans;
    bool emphasis = false, strong = false;
    std::string current, done;  // done: the text of the spans before, for what precedes
    auto flush = [&] {
        if (!current.empty()) spans.push_back({current, emphasis, strong});
        done += current;
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            current += text[++i];
            continue;
        }
        if (AppendTypographic(text, i, LastByte(done, current), current)) continue;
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

std::string TypographicText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        if (!AppendTypographic(text, i, out.empty() ? 0 : out.back(), out)) out += text[i];
    }
    return out;
}

ChapterText ParseChapterMarkdown(const std::string& text) {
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
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (firstLine && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);  // a byte order mark
        firstLine = false;
        const std::string line = Trim(raw);
        std::string heading;
        if (line.empty()) {
            finish();
        } else if (HeadingText(line, heading)) {
            finish();
            if (chapter.title.empty() && chapter.blocks.empty())
                chapter.title = TypographicText(heading);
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
                pendingLine = number;
            }
            if (quote && content.empty())
                finish();  // ">" alone parts two quoted paragraphs
            else
                pending.push_back(content);
        }
    }
    finish();
    return chapter;
}

}  // namespace kavlo
