#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavlo {

// A picture in memory: RGBA, 8 bits a channel, straight (not premultiplied) alpha, rows top to
// bottom without padding (stride = 4 * width). Shared by reference (TextureRef) and immutable once
// shared, so a decoded picture or a rendered page can sit in a cache and in any number of sprites
// at once, from any thread.
class Texture {
  public:
    // Pixel memory with the way to give it back (to a pool of buffers, say) when the texture goes.
    using Storage = std::unique_ptr<uint8_t[], std::function<void(uint8_t*)>>;

    // Pixels left unset, for the producer to fill through MutableData() before it shares the
    // texture. Throws std::invalid_argument unless width and height are positive.
    Texture(int width, int height) : width_(width), height_(height) {
        CheckSize();
        pixels_ = Storage(new uint8_t[size_], [](uint8_t* p) { delete[] p; });
    }

    // Pixels in `storage`, which holds at least 4 * width * height bytes, left as they are.
    Texture(int width, int height, Storage storage) : width_(width), height_(height) {
        CheckSize();
        if (!storage) throw std::invalid_argument("a texture needs pixel memory");
        pixels_ = std::move(storage);
    }

    // A copy of `rgba`, which must hold exactly 4 * width * height bytes (else
    // std::invalid_argument).
    Texture(int width, int height, const std::vector<uint8_t>& rgba) : Texture(width, height) {
        if (rgba.size() != size_)
            throw std::invalid_argument("a texture of " + std::to_string(width) + "x" +
                                        std::to_string(height) + " needs " + std::to_string(size_) +
                                        " bytes, not " + std::to_string(rgba.size()));
        std::memcpy(pixels_.get(), rgba.data(), size_);
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    size_t Stride() const { return static_cast<size_t>(width_) * 4; }
    const uint8_t* Data() const { return pixels_.get(); }
    size_t ByteSize() const { return size_; }
    // For the producer only, before the texture is shared.
    uint8_t* MutableData() { return pixels_.get(); }

    // The pixel at column x, row y, as 0xRRGGBBAA. No bounds check beyond the caller's.
    uint32_t PixelAt(int x, int y) const {
        const uint8_t* p =
            pixels_.get() + static_cast<size_t>(y) * Stride() + static_cast<size_t>(x) * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }

  private:
    void CheckSize() {
        if (width_ <= 0 || height_ <= 0)
            throw std::invalid_argument("a texture needs a positive size, not " +
                                        std::to_string(width_) + "x" + std::to_string(height_));
        size_ = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
    }

    int width_;
    int height_;
    size_t size_ = 0;
    Storage pixels_;
};

using TextureRef = std::shared_ptr<const Texture>;

}  // namespace kavlo
