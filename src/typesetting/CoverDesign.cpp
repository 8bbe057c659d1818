/*
 * Holds the fixed facts about cover pictures: pixel size and file name for each shape, and the
 * names accepted as patterns.
 */
#include "typesetting/CoverDesign.h"

#include <algorithm>
#include <iterator>

namespace kavlo {

namespace {
// The painter keeps its own table of these names with their drawing functions. A name added only
// here would pass IsPattern yet paint nothing.
constexpr const char* kPatterns[] = {"waves", "stars", "circles", "beams", "leaves", "mist"};
}

CoverSize CoverDesign::SizeOf(CoverShape shape) {
    switch (shape) {
        case CoverShape::Portrait:
            return {480, 720};
        case CoverShape::Landscape:
            return {960, 540};
        case CoverShape::Icon:
            // Leaving the switch lets the final return serve the icon and also any value outside
            // the enum.
            break;
    }
    return {320, 320};
}

const char* CoverDesign::FileName(CoverShape shape) {
    switch (shape) {
        case CoverShape::Portrait:
            return "portrait.png";
        case CoverShape::Landscape:
            return "landscape.png";
        case CoverShape::Icon:
            break;
    }
    return "icon.png";
}

bool CoverDesign::IsPattern(const std::string& pattern) {
    return std::any_of(std::begin(kPatterns), std::end(kPatterns),
                       [&](const char* name) { return pattern == name; });
}

std::string CoverDesign::PatternNames() {
    std::string names;
    for (const char* name : kPatterns) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

}  // namespace kavlo
