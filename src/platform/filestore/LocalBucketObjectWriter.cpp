/*
 * Keeps the objects of a bucket as plain files under one root folder, with the bucket's host as
 * the first folder level. Stat, Put and Delete find their file through FileOf, which takes a full
 * object URL; List and RemoveUnfinished go through PrefixFolder, which also accepts a partial last
 * name. Put writes through a PartFile beside the target and commits it at the end, and List leaves
 * out names that look like such unfinished copies. Problems are reported as an ObjectResult built
 * by Failure.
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

// Returns nothing after filling `result` with the InvalidUrl failure, so callers can return
// `result` as it is. A URL naming only the bucket is refused too, since its path would be the
// bucket folder itself.
std::optional<fs::path> LocalBucketObjectWriter::FileOf(const std::string& objectUrl,
                                                        ObjectResult& result) const {
    std::string why;
    const auto location = ParseObjectUrl(objectUrl, &why);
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
    info = {};
    std::error_code error;
    // A missing object is not a failure: the result is good and `info.exists` stays false. A
    // folder at that path counts as missing as well.
    if (!fs::is_regular_file(*file, error)) return result;
    info.exists = true;
    info.size = static_cast<int64_t>(fs::file_size(*file, error));
    std::string why;
    // The hash is computed from the file on every call, so the cost of Stat grows with the
    // object's size.
    const auto hash = Sha256OfFile(*file, &why);
    if (!hash) return Failure(FileStoreError::LocalIo, objectUrl, "read", why);
    info.sha256 = *hash;
    return result;
}

// The hash and content type are not stored, as a plain file has no place for them; Stat works out
// the hash from the bytes.
ObjectResult LocalBucketObjectWriter::Put(const std::string& objectUrl, const fs::path& file,
                                          const std::string& /*sha256*/,
                                          const std::string& /*contentType*/,
                                          const Progress& progress) {
    ObjectResult result;
    const auto target = FileOf(objectUrl, result);
    if (!target) return result;
    std::error_code error;
    // Folders that already exist are no error here. They must be there before the part file is
    // created beside the target.
    fs::create_directories(target->parent_path(), error);
    if (error) return Failure(FileStoreError::LocalIo, objectUrl, "store", error.message());
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Failure(FileStoreError::LocalIo, objectUrl, "store",
                       "cannot open " + file.string() + ": " + std::strerror(errno));
    std::string why;
    auto part = PartFile::CreateBeside(*target, &why);
    if (!part) return Failure(FileStoreError::LocalIo, objectUrl, "store", why);
    if (durable_) part->StartWritebackEarly();
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        // A read that ends exactly at the end of the file may give zero bytes on the next turn: a
        // 1 MiB file takes two reads, the second empty. Nothing is written then, but progress is
        // reported again with the same count.
        if (got && !part->Write(buffer.data(), got, &why))
            return Failure(FileStoreError::LocalIo, objectUrl, "store", why);
        if (progress) progress(part->BytesWritten());
    }
    // Checked before Commit, so that a source that broke off midway never becomes the object.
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
    // Removing a file that is not there sets no error, so deleting a missing object succeeds.
    fs::remove(*file, error);
    if (error) return Failure(FileStoreError::LocalIo, objectUrl, "remove", error.message());
    return result;
}

namespace {

// The length test asks for at least one character between the leading dot and ".part": ".a.part"
// matches, "..part" and ".part" do not.
bool IsUnfinishedCopy(const std::string& name) {
    return name.size() > 6 && name[0] == '.' && name.ends_with(".part");
}

// The folder a prefix URL ends in and the start of the names in it ("gs://h/episodes/ep" gives
// h/episodes and "ep").
std::optional<std::pair<fs::path, std::string>> PrefixFolder(const fs::path& root,
                                                             const std::string& prefixUrl) {
    const size_t scheme = prefixUrl.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    const std::string rest = prefixUrl.substr(scheme + 3);
    const size_t slash = rest.rfind('/');
    const std::string folder = slash == std::string::npos ? rest : rest.substr(0, slash);
    const std::string start = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // Prefixes do not pass through ParseObjectUrl, so dot segments are refused here to keep the
    // path from climbing. Whole path components are compared, so a folder named "a..b" is still
    // accepted.
    for (const auto& part : fs::path(folder))
        if (part == ".." || part == ".") return std::nullopt;
    return std::make_pair(root / folder, start);
}

}  // namespace

// Walks the folder and everything below it, keeping regular files whose path relative to that
// folder begins with the partial name. The entries come in the order of the directory walk,
// unsorted.
ObjectResult LocalBucketObjectWriter::List(const std::string& prefixUrl,
                                           std::vector<ObjectEntry>& entries) {
    entries.clear();
    const auto where = PrefixFolder(root_, prefixUrl);
    if (!where) return Failure(FileStoreError::InvalidUrl, prefixUrl, "list", "not a bucket URL");
    const std::string urlBase = prefixUrl.substr(0, prefixUrl.size() - where->second.size());
    std::error_code error;
    // A folder that does not exist yet holds no objects, so the list is empty and the result good.
    if (!fs::is_directory(where->first, error)) return {};
    fs::recursive_directory_iterator it(where->first, error);
    // A failed increment sets `error` and ends the walk; the check after the loop then reports it,
    // with the entries found so far left in `entries`. Errors on a single file go to `fileError`
    // and do not stop the walk.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        const std::string relative = fs::relative(it->path(), where->first, fileError).string();
        if (fileError || !relative.starts_with(where->second) ||
            IsUnfinishedCopy(it->path().filename().string()))
            continue;
        ObjectEntry entry;
        entry.url = urlBase + relative;
        entry.size = static_cast<int64_t>(it->file_size(fileError));
        const auto written = it->last_write_time(fileError);
        // File times use the file system's own clock, whose epoch may differ from the system
        // clock's, so they are converted.
        entry.modified = std::chrono::file_clock::to_sys(written);
        entries.push_back(std::move(entry));
    }
    if (error) return Failure(FileStoreError::LocalIo, prefixUrl, "list", error.message());
    return {};
}

// Works on the folder the prefix ends in; the partial name after the last slash does not narrow
// it.
ObjectResult LocalBucketObjectWriter::RemoveUnfinished(const std::string& prefixUrl, int& removed) {
    removed = 0;
    const auto where = PrefixFolder(root_, prefixUrl);
    if (!where) return Failure(FileStoreError::InvalidUrl, prefixUrl, "clean", "not a bucket URL");
    // The copies of this process's own puts are in use only while a put runs, never between.
    removed = static_cast<int>(PartFile::RemoveStale(where->first, fs::file_time_type::max()));
    return {};
}

std::string LocalBucketObjectWriter::Describe() const {
    return "the bucket folders in " + root_.string();
}

}  // namespace kavlo
