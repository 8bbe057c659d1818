/*
 * Reads the candidate line ends of a paragraph laid out on one line, then writes the chosen ones
 * into its text. The constructor walks the text once and fills breaks_ and places_ in step, so one
 * index means the same break in both: LineBreaker::Choose works on the first, and WithLineEnds
 * looks its indexes up in the second. Byte offsets run over the whole text, so the spans must join
 * up to exactly the layout's text.
 */
#include "typesetting/cairo/ParagraphBreaks.h"

#include <cstring>
#include <map>

namespace kavlo {

namespace {

// Two bytes in UTF-8, hence the 2 in the comparisons and skips below.
constexpr const char* kSoftHyphen = "\u00ad";
constexpr const char* kLineSeparator = "\u2028";

double Points(int units) { return static_cast<double>(units) / PANGO_SCALE; }

double XOf(PangoLayout* layout, int byte) {
    PangoRectangle at;
    pango_layout_index_to_pos(layout, byte, &at);
    return Points(at.x);
}

}  // namespace

ParagraphBreaks::ParagraphBreaks(PangoLayout* layout) {
    const char* text = pango_layout_get_text(layout);
    const size_t length = std::strlen(text);
    int attributeCount = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout, &attributeCount);
    int spaces = 0;
    size_t byte = 0;
    for (int c = 0; c + 1 < attributeCount && byte < length; ++c) {
        const char* next = g_utf8_next_char(text + byte);
        const size_t after = static_cast<size_t>(next - text);
        const bool space = text[byte] == ' ';
        const bool softHyphen = std::strncmp(text + byte, kSoftHyphen, 2) == 0;
        // Attributes describe the positions between characters, so c + 1 is the one just after
        // this character.
        if (after < length && attributes[c + 1].is_line_break) {
            LineBreaker::Break at;
            Place place;
            at.spacesToEnd = spaces;
            if (space) {
                at.endX = XOf(layout, static_cast<int>(byte));
                // For "ab cd" the space is byte 2: the line ends at the x of byte 2, the next
                // starts at that of byte 3, and spacesToEnd is 0 where spacesToNext is 1.
                place = {byte, 1, false};
            } else {
                at.endX = XOf(layout, static_cast<int>(after));
                place = {softHyphen ? byte : after, softHyphen ? 2u : 0u, softHyphen};
            }
            at.hyphen = softHyphen;
            at.nextX = XOf(layout, static_cast<int>(after));
            at.spacesToNext = spaces + (space ? 1 : 0);
            breaks_.push_back(at);
            places_.push_back(place);
        }
        if (space) ++spaces;
        byte = after;
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    LineBreaker::Break end;
    // The paragraph's end is added even for an empty text, so breaks_ has at least one entry and
    // its last is what Choose expects.
    end.endX = end.nextX = Points(logical.width);
    end.spacesToEnd = end.spacesToNext = spaces;
    breaks_.push_back(end);
    places_.push_back({length, 0, false});
}

std::vector<TextSpan> ParagraphBreaks::WithLineEnds(const std::vector<TextSpan>& spans,
                                                    const std::vector<size_t>& chosen) const {
    // The edits by where they start in the whole text; the paragraph's end needs none.
    std::map<size_t, const Place*> edits;
    for (size_t i = 0; i + 1 < chosen.size(); ++i) {
        const Place& place = places_[chosen[i]];
        edits[place.removeAt] = &place;
    }
    std::vector<TextSpan> out = spans;
    size_t spanStart = 0;
    for (size_t s = 0; s < spans.size(); ++s) {
        const std::string& in = spans[s].text;
        std::string text;
        for (size_t at = 0; at < in.size();) {
            const auto edit = edits.find(spanStart + at);
            if (edit != edits.end()) {
                text += edit->second->hyphen ? std::string("-") + kLineSeparator : kLineSeparator;
                // An edit that removes nothing must still copy a byte to move on, or the same edit
                // would be found again without end.
                if (edit->second->removeBytes == 0) text += in[at++];
                at += edit->second->removeBytes;
                continue;
            }
            if (in.compare(at, 2, kSoftHyphen) == 0) {
                at += 2;
                continue;
            }
            text += in[at++];
        }
        // Counts the bytes read, not those written, since the edits are keyed by offsets in the
        // original text.
        spanStart += in.size();
        out[s].text = std::move(text);
    }
    return out;
}

}  // namespace kavlo
