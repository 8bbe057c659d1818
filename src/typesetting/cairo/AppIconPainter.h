#pragma once

#include <filesystem>

namespace kavlo {

// The app's icon: a rounded tile of the splash's night colour, an open book of paper pages and
// the accent's bookmark ribbon, drawn on a 256-unit square (the text lines are left out below
// 48 pixels, where they would blur into one grey). False when the file cannot be written.
struct AppIconPainter {
    static bool WriteSvg(const std::filesystem::path& file);
    static bool WritePng(const std::filesystem::path& file, int size);
};

}  // namespace kavlo
