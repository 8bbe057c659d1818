/*
 * Makes the catalogue's JPEG cover: a flat grey picture, three bytes of 128 for each pixel,
 * written at quality 80.
 */
#include "OpdsFixture.h"

#include <stb_image_write.h>

#include <vector>

namespace kavlo::test {

void OpdsCatalogue::WriteJpeg(const std::filesystem::path& file, int width, int height) {
    std::filesystem::create_directories(file.parent_path());
    std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 3), 128);
    stbi_write_jpg(file.c_str(), width, height, 3, pixels.data(), 80);
}

}  // namespace kavlo::test
