#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/images/PictureResult.h"

namespace kavlo {

// Decodes PNG and JPEG bytes into RGBA textures with stb_image. Other formats are refused by
// their signature, so only the two decoders the app needs ever see downloaded bytes. Any thread.
class PictureDecoder {
  public:
    struct Limits {
        int maxSide = 16384;                     // pixels, either axis
        int64_t maxPixels = 64LL * 1024 * 1024;  // width * height
        int64_t maxFileBytes = 16LL << 20;       // the picture file itself (DecodeFile)
    };

    // Undecodable for anything but an intact PNG or JPEG; TooLarge beyond the limits (checked
    // from the header, before any pixel memory is taken).
    static PictureResult Decode(const uint8_t* data, size_t size, const Limits& limits);
    static PictureResult Decode(const uint8_t* data, size_t size) {
        return Decode(data, size, Limits{});
    }
    // A picture file: its size, signature and dimensions are checked from the file's header
    // before the file is read whole (TooLarge, Undecodable); DownloadFailed when it cannot be
    // read.
    static PictureResult DecodeFile(const std::filesystem::path& file, const Limits& limits);
};

}  // namespace kavlo
