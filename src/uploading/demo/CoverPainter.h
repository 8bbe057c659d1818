#pragma once

#include <string>

#include "uploading/demo/DemoStory.h"

namespace kavlo {

// The three shapes of a story's pictures, one per tile shape: "portrait_icon" (2:3),
// "landscape_icon" (16:9, also the cover screen's picture) and "icon" (square).
enum class CoverShape { Portrait, Landscape, Icon };

// Paints a story's pictures with cairo and pango, with no outside artwork: the story's colours,
// a pattern drawn from its identifier (the same story always gets the same picture), the genre,
// the title and the author (the square icon carries the title's initial instead).
class CoverPainter {
  public:
    struct Size {
        int width = 0;
        int height = 0;
    };

    static Size SizeOf(CoverShape shape);
    // The name of the picture's file: "portrait.png", "landscape.png", "icon.png".
    static const char* FileName(CoverShape shape);
    // Whether `pattern` is one this painter draws: "waves", "stars", "circles", "beams",
    // "leaves", "mist".
    static bool IsPattern(const std::string& pattern);

    // The picture as PNG bytes. Throws std::runtime_error when cairo fails.
    std::string Paint(const DemoStory& story, CoverShape shape) const;
};

}  // namespace kavlo
