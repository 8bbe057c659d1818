/*
 * Connects the Typesetter interface to the cairo functions: episodes go to ComposeEpisode with the
 * stored page options, covers to PaintCover.
 */
#include "typesetting/cairo/CairoTypesetter.h"

#include "typesetting/cairo/CoverPainter.h"

namespace kavlo {

EpisodePdf CairoTypesetter::Typeset(const EpisodeHeading& heading,
                                    const ChapterText& chapter) const {
    return ComposeEpisode(pages_, heading, chapter);
}

std::string CairoTypesetter::Paint(const CoverDesign& design, CoverShape shape) const {
    return PaintCover(design, shape);
}

}  // namespace kavlo
