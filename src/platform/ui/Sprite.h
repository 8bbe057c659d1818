#pragma once

#include <memory>
#include <string>

namespace kavlo {

class Texture;

// A picture that an image slot shows: a texture and its size in pixels. The texture (RGBA pixels)
// may be absent for a sprite that only stands for a size (tests, placeholders drawn as colour).
struct Sprite {
    std::string name;
    int textureWidth = 0;
    int textureHeight = 0;
    std::shared_ptr<const Texture> texture;
};

using SpritePtr = std::shared_ptr<const Sprite>;

}  // namespace kavlo
