#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavlo {

// A picture in memory: RGBA, 8 bits a channel, straight (not premultiplied) alpha, rows top to
// bottom without padding (stride = 4 * width). Immutable once made and shared by reference
// (TextureRef), so a decoded picture or a rendered page can sit in a cache and in any number of
// sprites at once, from any thread.
class Texture {
public:
    // Throws std::invalid_argument unless width and height are positive and `rgba` holds exactly
    // 4 * width * height bytes.
    Texture(int width, int height, std::vector<uint8_t> rgba)
        : width_(width), height_(height), pixels_(std::move(rgba)) {
        if (width <= 0 || height <= 0 ||
            pixels_.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
            throw std::invalid_argument("a texture of " + std::to_string(width) + "x" +
                                        std::to_string(height) + " needs " +
                                        std::to_string(4LL * width * height) + " bytes, not " +
                                        std::to_string(pixels_.size()));
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    size_t Stride() const { return static_cast<size_t>(width_) * 4; }
    const uint8_t* Data() const { return pixels_.data(); }
    size_t ByteSize() const { return pixels_.size(); }

    // The pixel at column x, row y, as 0xRRGGBBAA. No bounds check beyond the caller's.
    uint32_t PixelAt(int x, int y) const {
        const uint8_t* p = pixels_.data() + static_cast<size_t>(y) * Stride() + static_cast<size_t>(x) * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }

private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

using TextureRef = std::shared_ptr<const Texture>;

}  // namespace kavlo
