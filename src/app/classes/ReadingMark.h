#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

// One of the reader's marks in a story: a bookmarked page, or a highlighted passage of a page
// with the reader's note. (The reading screen keeps its page bookmarks with the profile's
// changes; a bookmark here is a mark of a page with an id of its own.) A mark never changes once
// made (a changed note is a new mark in place of the old one), so two copies of a mark with one id
// are the same mark.
struct ReadingMark {
    enum class Kind { Bookmark, Highlight };
    // The four corners of one highlighted line on the page, in page points from its top left:
    // x0, y0 (top left), x1, y1 (top right), x2, y2 (bottom left), x3, y3 (bottom right).
    using Quad = std::array<float, 8>;

    std::string id;  // made on the device that added it, unique among all the reader's marks
    Kind kind = Kind::Bookmark;
    std::string storyId;
    std::string episodeId;
    int32_t page = 0;  // the page index in the episode (0: the first page)
    // Highlight: the passage's text, where it lies on the page and the reader's note.
    std::string text;
    std::vector<Quad> quads;
    std::string note;

    bool operator==(const ReadingMark&) const = default;
};

}  // namespace kavlo
