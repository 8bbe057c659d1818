#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kavlo {

// Where the catalogue's files (episode PDFs, cover pictures) can be fetched by a reader's other
// apps, and what the pictures are. Addresses are the catalogue's: "gs://BUCKET/path" objects or
// bucket-relative paths (an episode's "file") become `filesUrl` + "/" + path, each segment
// percent-encoded; "http(s)://" addresses stay as they are. Picture sizes are read from the
// bucket's folder (PNG and JPEG headers), kept while the file's size and time stay the same.
// Any thread.
class CatalogueFiles {
  public:
    struct Picture {
        std::string type;  // "image/png", "image/jpeg"
        int width = 0;
        int height = 0;
    };

    CatalogueFiles(std::filesystem::path bucketFolder, std::string filesUrl);

    // "" when the address cannot be turned into a fetchable one (no files URL is set).
    std::string PublicUrl(const std::string& address) const;
    // None when the picture is not in the folder or not a PNG or JPEG.
    std::optional<Picture> PictureOf(const std::string& address);
    // The bucket-relative path of an address; none for an address outside the bucket.
    static std::optional<std::string> BucketPath(const std::string& address);

  private:
    struct Known {
        uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::optional<Picture> picture;
    };
    const std::filesystem::path folder_;
    const std::string filesUrl_;
    std::mutex mutex_;
    std::unordered_map<std::string, Known> pictures_;
};

}  // namespace kavlo
