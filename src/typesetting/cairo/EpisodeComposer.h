#pragma once

#include "typesetting/Typesetter.h"

namespace kavlo {

// The page geometry of the cairo typesetter's episodes.
struct PageOptions {
    double pageWidth = 419.53;  // A5, in points
    double pageHeight = 595.28;
    double marginSide = 40;
    double marginTop = 54;
    double marginBottom = 62;
    double bodySize = 11;  // points
    double lineSpacing = 1.3;
    // Each paragraph's line ends chosen for the whole paragraph at once; false: each line
    // filled as far as it goes, one after the other.
    bool wholeParagraphBreaking = true;
};

// Typesets one episode into a PDF with pango and cairo (the layout Typesetter describes).
// Throws TypesettingError when cairo fails.
EpisodePdf ComposeEpisode(const PageOptions& options, const EpisodeHeading& heading,
                          const ChapterText& chapter);

}  // namespace kavlo
