#pragma once

namespace kavlo {

// The catalogue's two enumerations. Their numbers are part of the scene's wiring (a tile's
// shape is set as a number on the tile), so they never change.
struct Enums {
    // Shape of a story tile; chooses which artwork key the tile shows.
    enum class IconType { PORTRAIT_ICON = 0, LANDSCAPE_ICON = 1, ICON = 2 };
    // Layout of a home section: a horizontal list or a grid.
    enum class LayoutType { LINEAR = 0, GRID = 1 };
};

using IconType = Enums::IconType;
using LayoutType = Enums::LayoutType;

}  // namespace kavlo
