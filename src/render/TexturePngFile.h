#pragma once

#include <filesystem>

#include "platform/images/Texture.h"

namespace kavlo {

// Writes a texture's pixels as a PNG file. Throws std::runtime_error when the file cannot be
// written.
class TexturePngFile {
  public:
    static void Write(const Texture& texture, const std::filesystem::path& file);
};

}  // namespace kavlo
