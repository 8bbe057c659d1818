/*
 * Turns an image error code into a short fixed phrase; a value that matches no enumerator falls
 * out of the switch to "unknown", so the returned pointer is never null.
 */
#include "platform/images/PictureResult.h"

namespace kavlo {

const char* ToString(ImageError error) {
    switch (error) {
        case ImageError::None:
            return "none";
        case ImageError::EmptyUrl:
            return "empty URL";
        case ImageError::UnsupportedScheme:
            return "unsupported scheme";
        case ImageError::DownloadFailed:
            return "download failed";
        case ImageError::Undecodable:
            return "undecodable";
        case ImageError::TooLarge:
            return "too large";
    }
    return "unknown";
}

}  // namespace kavlo
