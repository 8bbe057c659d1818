#pragma once

#include <string>

#include "platform/images/Texture.h"

namespace kavlo {

// Why a picture could not be had. The closed set the image downloader reports.
enum class ImageError {
    None,
    EmptyUrl,           // the URL is ""
    UnsupportedScheme,  // not http, https or gs (the bucket): never fetched
    DownloadFailed,     // the transfer or the bucket download faulted
    Undecodable,        // the bytes are not a PNG or JPEG picture stb_image can decode
    TooLarge,           // the picture's size is beyond the configured limits
};

const char* ToString(ImageError error);

// The outcome of one picture request: the texture, or the error and a readable message.
struct PictureResult {
    TextureRef texture;
    ImageError error = ImageError::None;
    std::string message;

    bool Ok() const { return error == ImageError::None && texture != nullptr; }
};

}  // namespace kavlo
