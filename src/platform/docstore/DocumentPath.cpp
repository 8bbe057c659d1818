/*
 * Checks slash-separated paths and builds path objects from those that pass. Parse limits the
 * length, drops one leading slash, has IsValidSegment check each piece, and tests the parity of
 * the segment count before it calls the private constructor. The UTF-8 decoder serves both sides:
 * validation refuses what it cannot decode, while Printable escapes it so that the refused path
 * can be quoted in the message.
 */
#include "platform/docstore/DocumentPath.h"

#include <fmt/format.h>

namespace kavlo {

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not valid UTF-8
// (overlong forms, surrogates and code points above U+10FFFF are refused).
size_t Utf8Length(std::string_view text, size_t i, uint32_t& codePoint) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass the ASCII
    // test below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length;
    if (c < 0x80) {
        codePoint = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2;
        codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        codePoint = c & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) cannot start a sequence, nor can 0xF8 and above.
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) |
        // 0x29 = 0xE9.
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length, with the smallest code point that needs that many bytes. C0 AF decodes to
    // 0x2F, below 0x80, so this second spelling of "/" is refused.
    static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < minimum[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool IsControl(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

}  // namespace

std::string DocumentPath::Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = Utf8Length(text, i, codePoint);
        if (length == 0 || IsControl(codePoint)) {
            // An undecodable byte is escaped alone and decoding resumes at the next one. A control
            // character is escaped byte by byte, so U+0085 becomes \xC2\x85.
            for (size_t k = 0; k < std::max<size_t>(length, 1); ++k)
                out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i + k]));
            i += std::max<size_t>(length, 1);
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool DocumentPath::IsValidSegment(std::string_view segment, std::string* why) {
    const auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (segment.empty()) return fail("empty segment");
    if (segment == "." || segment == "..") return fail("\".\" and \"..\" are not allowed");
    for (size_t i = 0; i < segment.size();) {
        uint32_t codePoint = 0;
        const size_t length = Utf8Length(segment, i, codePoint);
        if (length == 0) return fail("not UTF-8 text");
        // Parse has already split at slashes, so this matters to callers that check an identifier
        // directly.
        if (codePoint == '/') return fail("\"/\" inside a segment");
        if (IsControl(codePoint)) return fail("control character");
        i += length;
    }
    return true;
}

std::optional<DocumentPath> DocumentPath::Parse(std::string_view text, Kind kind,
                                                std::string* why) {
    const char* what = kind == Kind::Document ? "document" : "collection";
    const auto fail = [&](const std::string& reason) -> std::optional<DocumentPath> {
        if (why) *why = fmt::format("Invalid {} path \"{}\": {}", what, Printable(text), reason);
        return std::nullopt;
    };
    if (text.size() > MaxBytes) return fail(fmt::format("longer than {} bytes", MaxBytes));
    std::string_view rest = text;
    // A second leading slash stays and makes the first segment empty, so "//a" is refused.
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return fail("empty path");

    std::vector<std::string> segments;
    for (;;) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        std::string reason;
        if (!IsValidSegment(segment, &reason)) return fail(reason);
        segments.emplace_back(segment);
        // The test follows the segment check so that a trailing slash is caught: after "a/" the
        // rest is empty, and one more round refuses the empty segment.
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const bool even = segments.size() % 2 == 0;
    if (kind == Kind::Document && !even)
        return fail("a document path has an even number of segments");
    if (kind == Kind::Collection && even)
        return fail("a collection path has an odd number of segments");
    return DocumentPath(kind, std::move(segments));
}

DocumentPath::DocumentPath(Kind kind, std::vector<std::string> segments)
    : kind_(kind), segments_(std::move(segments)) {
    // The text is rebuilt from the segments, so "/stories/s1" and "stories/s1" give the same text.
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (i) text_ += '/';
        text_ += segments_[i];
    }
}

std::string DocumentPath::CollectionPath() const {
    if (kind_ == Kind::Collection) return text_;
    // Cuts the identifier and its slash: "stories/s1" has 10 characters, and 10 - 2 - 1 leaves
    // "stories". A document has at least two segments, so that slash exists.
    return text_.substr(0, text_.size() - segments_.back().size() - 1);
}

}  // namespace kavlo
