#pragma once

#include <string>

namespace kavlo {

// A colour with channels from 0 to 1.
struct CoverColour {
    double r = 0, g = 0, b = 0;
};

// The three shapes of a story's pictures, one per tile shape: "portrait_icon" (2:3),
// "landscape_icon" (16:9, also the cover screen's picture) and "icon" (square).
enum class CoverShape { Portrait, Landscape, Icon };

inline constexpr CoverShape kCoverShapes[] = {CoverShape::Portrait, CoverShape::Landscape,
                                              CoverShape::Icon};

struct CoverSize {
    int width = 0;
    int height = 0;
};

// What a painted picture shows: the story's colours, a pattern drawn from its identifier (the same
// story always gets the same picture), the genre, the title and the author.
struct CoverDesign {
    std::string id;
    std::string name;
    std::string author;
    std::string genre;
    CoverColour background;  // the ground
    CoverColour accent;      // the pattern
    CoverColour ink;         // the lettering
    std::string pattern;     // one of CoverPatternNames(); another name paints no pattern

    // The size of a painted picture of `shape`, in pixels.
    static CoverSize SizeOf(CoverShape shape);
    // The name of the picture's file: "portrait.png", "landscape.png", "icon.png".
    static const char* FileName(CoverShape shape);
    // Whether `pattern` is one the painter draws: "waves", "stars", "circles", "beams",
    // "leaves", "mist".
    static bool IsPattern(const std::string& pattern);
    // "waves, stars, ..." for messages.
    static std::string PatternNames();
};

}  // namespace kavlo
