#pragma once

#include <pango/pango.h>

#include <string>
#include <vector>

#include "typesetting/ChapterText.h"
#include "typesetting/cairo/LineBreaker.h"

namespace kavlo {

// The places a paragraph's lines may end, read from the paragraph laid out on one line, and
// the paragraph's text with the chosen line ends written in (a line separator where a line
// ends, a hyphen before it where a word is broken), for the text engine to set and justify.
class ParagraphBreaks {
  public:
    // `layout`: the paragraph without a width, its soft hyphens marking where words may break.
    explicit ParagraphBreaks(PangoLayout* layout);

    const std::vector<LineBreaker::Break>& breaks() const { return breaks_; }
    // `spans` (whose text is the layout's) with a line end at each chosen break but the last
    // and no soft hyphen left.
    std::vector<TextSpan> WithLineEnds(const std::vector<TextSpan>& spans,
                                       const std::vector<size_t>& chosen) const;

  private:
    struct Place {
        size_t removeAt = 0;     // bytes of the text replaced by the line end: a space or a
        size_t removeBytes = 0;  // soft hyphen (none after a dash)
        bool hyphen = false;
    };
    std::vector<LineBreaker::Break> breaks_;
    std::vector<Place> places_;
};

}  // namespace kavlo
