#pragma once

#include <cstddef>
#include <vector>

namespace kavlo {

// Chooses where the lines of a justified paragraph end, for the whole paragraph at once rather
// than line by line: among the ways to set it, the one whose word spaces stretch least overall,
// with few hyphens. A way with no word space wider than `maxSpace` wins over any way with one.
// Spaces only stretch (the text engine justifies by widening them), so no line is set wider
// than its measure unless a single word is.
class LineBreaker {
  public:
    // A place where a line may end, in the paragraph set on one line: the line's text ends at
    // `endX` (before the space there; a hyphen added after, with `hyphen`), and the next line's
    // text starts at `nextX`. `spacesToEnd` and `spacesToNext` count the word spaces before each.
    struct Break {
        double endX = 0;
        double nextX = 0;
        int spacesToEnd = 0;
        int spacesToNext = 0;
        bool hyphen = false;
    };
    struct Measure {
        double firstWidth = 0;  // the first line's measure (an indent taken off)
        double width = 0;
        double spaceWidth = 0;   // a word space as the font sets it
        double maxSpace = 0;     // the widest word space wanted
        double hyphenWidth = 0;  // the hyphen added at a hyphenated line end
    };

    // The indexes of the breaks that end the lines, the last being the paragraph's end (the last
    // entry of `breaks`, which must be given). Empty when `breaks` is.
    static std::vector<size_t> Choose(const std::vector<Break>& breaks, const Measure& measure);
};

}  // namespace kavlo
