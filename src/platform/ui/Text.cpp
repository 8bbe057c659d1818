/*
 * Measures text with the run context's measurer if one is set, and otherwise with an estimate that
 * gives every character the same advance. Only bold changes the style passed on; italic measures
 * as normal.
 */
#include "platform/ui/Text.h"

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {

// Breaks between characters, not words: at size 10, not bold, "abcd" in a width of 12 makes two
// lines of 10.6, 25 high. Empty text still has one line's height.
TextMeasure Estimate(const std::string& text, float fontSize, bool bold, float wrapWidth) {
    // Average advance of a proportional font, counting UTF-8 lead bytes only.
    const float advance = fontSize * (bold ? 0.58f : 0.53f);
    const float lineHeight = fontSize * 1.25f;
    float widest = 0, line = 0;
    int lines = 1;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
            continue;
        }
        // Requiring line > 0 puts at least one character on each wrapped line, even when the width
        // is smaller than one advance.
        if (wrapWidth > 0 && line + advance > wrapWidth && line > 0) {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
        }
        line += advance;
    }
    widest = std::max(widest, line);
    return {widest, lines * lineHeight};
}

}  // namespace

TextMeasure Text::Measure(float wrapWidth) const {
    const bool bold = fontStyle == Style::Bold;
    const float wrapAt = wrap ? wrapWidth : 0;
    if (const TextMeasurer& own = context().measurer) return own(text, fontSize, bold, wrapAt);
    return Estimate(text, fontSize, bold, wrapAt);
}

TextMeasure Text::MeasureLine(const std::string& other) const {
    const bool bold = fontStyle == Style::Bold;
    if (const TextMeasurer& own = context().measurer) return own(other, fontSize, bold, 0);
    return Estimate(other, fontSize, bold, 0);
}

}  // namespace kavlo
