#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/filestore/LocalBucketFileStore.h"
#include "platform/images/CachingImageDownloader.h"
#include "platform/services/Configuration.h"
#include "platform/services/Platform.h"
#include "support/AppPlatform.h"

namespace kavlo::test {

// Forwards every picture request to the real downloader and remembers the URLs asked for, so a
// test sees which tiles requested their pictures and when.
class RecordingImageDownloader : public ImageDownloader {
  public:
    explicit RecordingImageDownloader(ImageDownloader& inner) : inner_(inner) {}

    void Fetch(const std::string& url, Handler onDone, FetchOptions options) override {
        requested_.push_back(url);
        inner_.Fetch(url, std::move(onDone), options);
    }
    using ImageDownloader::Fetch;

    const std::vector<std::string>& requested() const { return requested_; }
    size_t Count(const std::string& url) const {
        size_t n = 0;
        for (const auto& u : requested_) n += u == url;
        return n;
    }
    void Clear() { requested_.clear(); }

  private:
    ImageDownloader& inner_;
    std::vector<std::string> requested_;  // main thread only
};

// The embedded file store (a local bucket in the data folder) and the real picture downloader
// behind a recorder, among the platform's services for the life of the object.
struct AppPictures {
    std::unique_ptr<LocalBucketFileStore> bucket;
    std::unique_ptr<CachingImageDownloader> downloader;
    std::unique_ptr<RecordingImageDownloader> images;
    std::filesystem::path root;

    explicit AppPictures(AppPlatform& p) : services_(p.services) {
        auto bucketOptions = LocalBucketFileStore::OptionsFromConfiguration(
            p.config, std::filesystem::path(p.DataPath()) / "picture-cache");
        root = bucketOptions.root;
        bucket = std::make_unique<LocalBucketFileStore>(p.tasks, bucketOptions);
        downloader = std::make_unique<CachingImageDownloader>(
            p.tasks, bucket.get(),
            CachingImageDownloader::OptionsFromConfiguration(
                p.config, std::filesystem::path(p.DataPath()) / "picture-cache"));
        images = std::make_unique<RecordingImageDownloader>(*downloader);
        p.services.files = bucket.get();
        p.services.images = images.get();
    }
    ~AppPictures() {
        services_.images = nullptr;
        services_.files = nullptr;
    }

    // Puts `bytes` at gs://HOST/path in the local bucket and gives that URL.
    std::string Put(const std::string& host, const std::string& path, const std::string& bytes) {
        const auto file = bucket->BucketFolder(host) / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return "gs://" + host + "/" + path;
    }

  private:
    PlatformServices& services_;
};

}  // namespace kavlo::test
