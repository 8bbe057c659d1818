#pragma once

#include <cstdint>
#include <vector>

namespace kavlo {

// A picture's pixels: `width` x `height` pixels, 4 bytes each (red, green, blue, alpha; alpha
// not premultiplied), rows top to bottom without padding. Textures are immutable once shared:
// to show new pixels, make a new texture and point the sprite at it.
struct Texture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

}  // namespace kavlo
