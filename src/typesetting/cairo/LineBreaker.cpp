#include "typesetting/cairo/LineBreaker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavlo {

namespace {

constexpr double kHyphenDemerits = 3000;
constexpr double kTwoHyphensDemerits = 6000;
constexpr double kTooWideDemerits = 1e9;    // a word space over the widest wanted
constexpr double kOverfullDemerits = 1e12;  // a single word longer than the line
// Measured widths are of the paragraph on one line: kerning across a line end can differ a
// little, so lines are kept this much short of their measure.
constexpr double kSlack = 0.3;

}  // namespace

std::vector<size_t> LineBreaker::Choose(const std::vector<Break>& breaks, const Measure& measure) {
    const size_t count = breaks.size();
    if (count == 0) return {};
    constexpr double kNone = std::numeric_limits<double>::infinity();
    // best[k + 1]: the least demerits of the lines up to a line ending at break k; best[0] is
    // the paragraph's start.
    std::vector<double> best(count + 1, kNone);
    std::vector<size_t> from(count + 1, 0);
    best[0] = 0;
    for (size_t k = 0; k < count; ++k) {
        const Break& end = breaks[k];
        const bool last = k + 1 == count;
        // Lines from a start after break i - 1 (i == 0: the paragraph's start) to break k,
        // longest last: once a line is too long, longer ones are too.
        for (size_t i = k + 1; i-- > 0;) {
            if (best[i] == kNone) continue;
            const double startX = i == 0 ? 0 : breaks[i - 1].nextX;
            const int startSpaces = i == 0 ? 0 : breaks[i - 1].spacesToNext;
            const double available = (i == 0 ? measure.firstWidth : measure.width) - kSlack;
            const double natural = end.endX - startX + (end.hyphen ? measure.hyphenWidth : 0);
            const int spaces = end.spacesToEnd - startSpaces;
            double demerits;
            if (natural > available) {
                if (i != k) break;  // one piece alone may be overfull; more pieces may not
                demerits = kOverfullDemerits;
            } else if (last) {
                demerits = 0;  // the last line is set as it is, not stretched
            } else {
                const double stretch = spaces > 0 ? (available - natural) / spaces : kNone;
                const double ratio = spaces > 0 ? stretch / (measure.spaceWidth * 0.5) : 100;
                const double badness = std::min(1e6, 100 * ratio * ratio * ratio);
                demerits = (10 + badness) * (10 + badness);
                if (spaces == 0 || measure.spaceWidth + stretch > measure.maxSpace)
                    demerits += kTooWideDemerits;
                if (end.hyphen) demerits += kHyphenDemerits;
                if (end.hyphen && i > 0 && breaks[i - 1].hyphen) demerits += kTwoHyphensDemerits;
            }
            if (best[i] + demerits < best[k + 1]) {
                best[k + 1] = best[i] + demerits;
                from[k + 1] = i;
            }
        }
    }
    std::vector<size_t> chosen;
    for (size_t at = count; at > 0; at = from[at]) chosen.push_back(at - 1);
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace kavlo
