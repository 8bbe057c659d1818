/*
 * Stores bytes under an object path inside one folder. Put checks the path segment by segment
 * before touching the disk, returns early if the same bytes are already there, and otherwise makes
 * the parent folders and commits a part file onto the destination.
 */
#include "uploading/demo/BucketWriter.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/filestore/PartFile.h"

namespace kavlo {

namespace fs = std::filesystem;

namespace {

// The size is compared first, so a file of another length is never read. A file that cannot be
// examined or opened counts as different, which leads Put to write it.
bool SameBytes(const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != bytes.size() || ec)
        return false;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream present;
    present << in.rdbuf();
    return in && present.str() == bytes;
}

}  // namespace

BucketWriter::BucketWriter(fs::path folder, bool durable)
    : folder_(std::move(folder)), durable_(durable) {}

BucketWriter::Outcome BucketWriter::Put(const std::string& objectPath, const std::string& bytes) {
    fs::path destination = folder_;
    std::istringstream segments(objectPath);
    bool any = false;
    // Rejecting ".." and empty segments keeps the destination below the folder; a leading "/"
    // shows up as an empty first segment.
    for (std::string segment; std::getline(segments, segment, '/');) {
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find('\0') != std::string::npos)
            throw std::invalid_argument("Not a relative object path: \"" + objectPath + "\"");
        destination /= segment;
        any = true;
    }
    // getline yields no empty segment after a final "/", so "a/b/" would pass the loop as "a/b"
    // and is caught here. An empty path leaves `any` false, which also keeps back() from being
    // called on an empty string.
    if (!any || objectPath.back() == '/')
        throw std::invalid_argument("Not a relative object path: \"" + objectPath + "\"");

    if (SameBytes(destination, bytes)) return Outcome::Kept;
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec)
        throw std::runtime_error("Cannot make the folder " + destination.parent_path().string() +
                                 ": " + ec.message());
    std::string why;
    auto part = PartFile::CreateBeside(destination, &why);
    // The first step that fails ends the chain, so `why` describes that step.
    if (!part || !part->Write(bytes.data(), bytes.size(), &why) || !part->Commit(durable_, &why))
        throw std::runtime_error("Cannot write " + destination.string() + ": " + why);
    return Outcome::Written;
}

}  // namespace kavlo
