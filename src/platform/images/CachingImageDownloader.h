#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/filestore/HttpTransfer.h"
#include "platform/images/ImageDownloader.h"
#include "platform/images/PictureDecoder.h"

namespace kavlo {

class Configuration;
class FileStore;
class TaskSystem;

// The image downloader of this platform: http(s) pictures through libcurl, "gs://" pictures
// through the file store, "kavlo-opened:" pictures from the app's own folder (Options), a disk
// cache of the downloaded files (named by the SHA-256 of the URL, kept across runs), a small memory
// cache of decoded textures, decoding with stb_image on workers. A cached file that no longer
// decodes is dropped and fetched again; a download whose bytes do not decode is not kept.
class CachingImageDownloader : public ImageDownloader {
  public:
    struct Options {
        std::filesystem::path cacheFolder;    // created when missing
        size_t memoryCacheBytes = 64u << 20;  // decoded pixels kept in memory
        HttpTransfer::Options transfer;
        PictureDecoder::Limits limits;
        // Pictures the app made or copied there itself (of the files and folders the reader
        // opened), named by their content's SHA-256: "kavlo-opened:<64 hex digits>.png" (or
        // .jpg) reads <openedPictures>/<that name>, never any other file. Empty: such URLs fail.
        std::filesystem::path openedPictures;
    };
    static constexpr const char* kOpenedScheme = "kavlo-opened";

    // cacheFolder = "images.cacheDir", default `cacheFolder` (the programs pass the cache
    // folder's pictures/, never a folder inside the episodes' folder); memoryCacheBytes =
    // "images.memoryCacheBytes"; the transfer limits are the file store's
    // ("filestore.lowSpeedLimit", ...).
    static Options OptionsFromConfiguration(const Configuration& config,
                                            const std::filesystem::path& cacheFolder);

    // `bucket` serves "gs://" URLs (the configured file store; the local bucket by default); with
    // none they fail as DownloadFailed. The task system and the bucket must outlive this object.
    CachingImageDownloader(TaskSystem& tasks, FileStore* bucket, Options options);
    // Cancels the transfers under way; handlers of unfinished requests are not called.
    ~CachingImageDownloader() override;
    CachingImageDownloader(const CachingImageDownloader&) = delete;
    CachingImageDownloader& operator=(const CachingImageDownloader&) = delete;

    void Fetch(const std::string& url, Handler onDone, FetchOptions options) override;
    using ImageDownloader::Fetch;

    // The disk cache file of a URL: <cacheFolder>/<SHA-256 of the URL, in hex>.
    std::filesystem::path CacheFileOf(const std::string& url) const;
    static std::string CacheNameOf(const std::string& url);

    struct Core;  // the state the workers share; defined in the source file

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace kavlo
