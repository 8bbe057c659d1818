/*
 * Builds single-colour test pictures in memory. Png and Jpeg both fill an RGBA buffer with
 * SolidRgba, then let stb_image_write hand its output to AppendTo, which collects it in the
 * returned string.
 */
#pragma once

#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavlo::test {

// A picture of one colour (0xRRGGBBAA), encoded by stb_image_write.
inline std::vector<uint8_t> SolidRgba(int width, int height, uint32_t rgba) {
    // Casting width first keeps the whole product in size_t rather than int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<uint8_t>(rgba >> 24);
        pixels[i + 1] = static_cast<uint8_t>(rgba >> 16);
        pixels[i + 2] = static_cast<uint8_t>(rgba >> 8);
        pixels[i + 3] = static_cast<uint8_t>(rgba);
    }
    return pixels;
}

inline void AppendTo(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

inline std::string Png(int width, int height, uint32_t rgba) {
    const auto pixels = SolidRgba(width, height, rgba);
    std::string out;
    // The last argument is the row stride in bytes: 4 channels per pixel, no padding.
    stbi_write_png_to_func(&AppendTo, &out, width, height, 4, pixels.data(), width * 4);
    return out;
}

inline std::string Jpeg(int width, int height, uint32_t rgba) {
    const auto pixels = SolidRgba(width, height, rgba);
    std::string out;
    // The JPEG writer ignores the fourth channel, so alpha is lost here; 95 is the quality out of
    // 100.
    stbi_write_jpg_to_func(&AppendTo, &out, width, height, 4, pixels.data(), 95);
    return out;
}

}  // namespace kavlo::test
