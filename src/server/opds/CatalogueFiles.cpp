/*
 * Turns the catalogue's file addresses into public URLs and finds the type and size of its
 * pictures. PublicUrl and PictureOf both go through BucketPath, which reduces an address to one
 * normalised path; that path is then appended to the files URL or to the local folder. It is also
 * the key of the picture cache, so different spellings of one address share an entry.
 */
#include "server/opds/CatalogueFiles.h"

#include <stb_image.h>

#include "platform/filestore/FileStoreUrls.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {

// PublicUrl puts a slash before each segment, so one left at the end of the base would be doubled.
std::string WithoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

CatalogueFiles::CatalogueFiles(fs::path bucketFolder, std::string filesUrl)
    : folder_(std::move(bucketFolder)), filesUrl_(WithoutTrailingSlashes(std::move(filesUrl))) {}

std::optional<std::string> CatalogueFiles::BucketPath(const std::string& address) {
    const std::string scheme = UrlScheme(address);
    if (scheme == "gs") {
        auto location = ParseObjectUrl(address);
        if (!location) return std::nullopt;
        return location->Path();
    }
    if (!scheme.empty()) return std::nullopt;
    // A bucket-relative path: normalised the same way, never above the bucket.
    auto location = ParseObjectUrl("gs://bucket/" + address);
    // The bucket name in the line above is a placeholder that lets the same parser do the work;
    // Path() leaves it out.
    if (!location || location->segments.empty()) return std::nullopt;
    return location->Path();
}

std::string CatalogueFiles::PublicUrl(const std::string& address) const {
    const std::string scheme = UrlScheme(address);
    if (scheme == "http" || scheme == "https") return address;
    if (filesUrl_.empty()) return "";
    auto path = BucketPath(address);
    if (!path) return "";
    std::string url = filesUrl_;
    size_t start = 0;
    // Segments are encoded one at a time so that the slashes between them survive. "a b/c.pdf"
    // adds "/a%20b", then "/c.pdf"; start is then 10, past the size of 9, and the loop ends.
    while (start <= path->size()) {
        size_t slash = path->find('/', start);
        if (slash == std::string::npos) slash = path->size();
        url += "/" + PercentEncodeSegment(std::string_view(*path).substr(start, slash - start));
        start = slash + 1;
    }
    return url;
}

std::optional<CatalogueFiles::Picture> CatalogueFiles::PictureOf(const std::string& address) {
    if (folder_.empty()) return std::nullopt;
    auto path = BucketPath(address);
    if (!path) return std::nullopt;
    const fs::path file = folder_ / *path;
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    const auto modified = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    // The lock is held from the lookup to the store, so two threads asking for one new picture do
    // not both read it.
    std::lock_guard lock(mutex_);
    // A remembered "not a picture" is a hit too, so such a file is not opened again until its size
    // or time changes.
    if (auto it = pictures_.find(*path);
        it != pictures_.end() && it->second.size == size && it->second.modified == modified)
        return it->second.picture;
    Known known{size, modified, std::nullopt};
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        unsigned char head[8] = {};
        const size_t got = std::fread(head, 1, sizeof head, f);
        // The signature check moved the file position, and stb_image reads from wherever it
        // stands.
        std::rewind(f);
        int width = 0, height = 0, channels = 0;
        const bool png = got >= 8 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N';
        const bool jpeg = got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
        // The signature must match first because stb_image also recognises other formats, such as
        // GIF and BMP. The info call reads the dimensions without decoding the pixels.
        if ((png || jpeg) && stbi_info_from_file(f, &width, &height, &channels) && width > 0 &&
            height > 0)
            known.picture = Picture{png ? "image/png" : "image/jpeg", width, height};
        std::fclose(f);
    }
    pictures_[*path] = known;
    return known.picture;
}

}  // namespace kavlo
