#pragma once

#include <functional>
#include <string>

#include "platform/images/PictureResult.h"

namespace kavlo {

// Brings pictures named by URL into memory as textures: downloads them, keeps them on the device,
// decodes them off the main thread. The UI's image slots sit on top of it (placeholders, fade).
class ImageDownloader {
  public:
    using Handler = std::function<void(const PictureResult&)>;

    struct FetchOptions {
        // Look in, and store into, the downloader's caches (disk and memory). Off: always
        // download, keep nothing.
        bool useCache = true;
    };

    virtual ~ImageDownloader() = default;

    // Main thread. Calls `onDone` exactly once, on the main thread. An answer already at hand
    // (the picture in the memory cache; an empty URL; a scheme that is never fetched) is given
    // before Fetch returns; everything else later, after the disk cache or the download, and the
    // decoding, have run on workers. Requests for a URL whose download is under way join it.
    virtual void Fetch(const std::string& url, Handler onDone, FetchOptions options) = 0;
    void Fetch(const std::string& url, Handler onDone) {
        Fetch(url, std::move(onDone), FetchOptions{});
    }
};

}  // namespace kavlo
