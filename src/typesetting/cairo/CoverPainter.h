#pragma once

#include <string>

#include "typesetting/Typesetter.h"

namespace kavlo {

// Paints one of a story's pictures with cairo and pango, with no outside artwork: the story's
// colours, a pattern drawn from its identifier (the same story always gets the same picture),
// the genre, the title and the author (the square icon carries the title's initial instead).
// PNG bytes; throws TypesettingError when cairo fails.
std::string PaintCover(const CoverDesign& design, CoverShape shape);

}  // namespace kavlo
