#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kavlo {

// The app's icon: a rounded tile of the splash's night colour, an open book of paper pages and
// the accent's bookmark ribbon, drawn on a 256-unit square (the text lines are left out below
// 48 pixels, where they would blur into one grey). False when the file cannot be written.
struct AppIconPainter {
    static bool WriteSvg(const std::filesystem::path& file);
    static bool WritePng(const std::filesystem::path& file, int size);
    // The icon at `size` pixels square for a window: 0xAARRGGBB words with straight alpha, row
    // by row.
    static std::vector<uint32_t> Pixels(int size);
};

}  // namespace kavlo
