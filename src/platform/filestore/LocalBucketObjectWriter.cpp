/*
 * Stores each object as a plain file in the folder of its bucket, with no index or metadata beside
 * it. Stat, Put and Delete all start in FileOf, which gives a path or fills in the error result
 * that they return as it is. Put streams the source through a PartFile, so the object's file
 * changes only when Commit renames the copy onto it. No method changes the fields after
 * construction.
 */
#include "platform/filestore/LocalBucketObjectWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/filestore/ContentHash.h"
#include "platform/filestore/FileStoreUrls.h"
#include "platform/filestore/PartFile.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {
ObjectResult Failure(FileStoreError error, const std::string& objectUrl, const std::string& what,
                     const std::string& why) {
    return {error, "Cannot " + what + " " + objectUrl + ": " + why, 0};
}
}  // namespace

LocalBucketObjectWriter::LocalBucketObjectWriter(fs::path root, bool durable)
    : root_(std::move(root)), durable_(durable) {}

std::optional<fs::path> LocalBucketObjectWriter::FileOf(const std::string& objectUrl,
                                                        ObjectResult& result) const {
    std::string why;
    const auto location = ParseObjectUrl(objectUrl, &why);
    // A URL that names just a bucket parses but has no segments. It is refused because the path
    // would be the bucket folder itself, which Delete could remove when empty.
    if (!location || location->segments.empty()) {
        result = Failure(FileStoreError::InvalidUrl, objectUrl, "use",
                         location ? "the URL names no object" : why);
        return std::nullopt;
    }
    return root_ / location->host / location->Path();
}

ObjectResult LocalBucketObjectWriter::Stat(const std::string& objectUrl, ObjectInfo& info) {
    ObjectResult result;
    const auto file = FileOf(objectUrl, result);
    if (!file) return result;
    // Cleared before the file is looked at, so a missing object leaves exists = false whatever the
    // caller passed in. An invalid URL returns earlier and leaves `info` as it was.
    info = {};
    std::error_code error;
    if (!fs::is_regular_file(*file, error)) return result;
    info.exists = true;
    info.size = static_cast<int64_t>(fs::file_size(*file, error));
    std::string why;
    const auto hash = Sha256OfFile(*file, &why);
    if (!hash) return Failure(FileStoreError::LocalIo, objectUrl, "read", why);
    info.sha256 = *hash;
    return result;
}

ObjectResult LocalBucketObjectWriter::Put(const std::string& objectUrl, const fs::path& file,
                                          const std::string& /*sha256*/,
                                          const std::string& /*contentType*/,
                                          const Progress& progress) {
    ObjectResult result;
    const auto target = FileOf(objectUrl, result);
    if (!target) return result;
    std::error_code error;
    // CreateBeside fails when the folder is missing, so the bucket folder and the folders below it
    // are made here on first use.
    fs::create_directories(target->parent_path(), error);
    if (error) return Failure(FileStoreError::LocalIo, objectUrl, "store", error.message());
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Failure(FileStoreError::LocalIo, objectUrl, "store",
                       "cannot open " + file.string() + ": " + std::strerror(errno));
    std::string why;
    // From here on, an early return destroys `part`, which removes the temporary file and leaves
    // the old object in place.
    auto part = PartFile::CreateBeside(*target, &why);
    if (!part) return Failure(FileStoreError::LocalIo, objectUrl, "store", why);
    if (durable_) part->StartWritebackEarly();
    std::vector<char> buffer(1 << 20);
    // The last read comes up short and ends the loop, but its bytes still count. A file of 2.5 MiB
    // takes three rounds, the third with half a buffer; one of exactly 2 MiB also takes three, the
    // third with got = 0 and no write.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got && !part->Write(buffer.data(), got, &why))
            return Failure(FileStoreError::LocalIo, objectUrl, "store", why);
        if (progress) progress(part->BytesWritten());
    }
    // Tests bad() and not fail(), because reaching the end of the file sets the fail bit too.
    if (in.bad())
        return Failure(FileStoreError::LocalIo, objectUrl, "store", "cannot read " + file.string());
    if (!part->Commit(durable_, &why))
        return Failure(FileStoreError::LocalIo, objectUrl, "store", why);
    return result;
}

ObjectResult LocalBucketObjectWriter::Delete(const std::string& objectUrl) {
    ObjectResult result;
    const auto file = FileOf(objectUrl, result);
    if (!file) return result;
    std::error_code error;
    // For a missing file, remove returns false without setting `error`, so the result stays Ok.
    // Folders left empty remain.
    fs::remove(*file, error);
    if (error) return Failure(FileStoreError::LocalIo, objectUrl, "remove", error.message());
    return result;
}

std::string LocalBucketObjectWriter::Describe() const {
    return "the bucket folders in " + root_.string();
}

}  // namespace kavlo
