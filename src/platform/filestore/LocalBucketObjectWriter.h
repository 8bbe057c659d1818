#pragma once

#include <filesystem>
#include <optional>

#include "platform/filestore/ObjectWriter.h"

namespace kavlo {

// The writing side of the local bucket store: object "gs://HOST/a/b" is the file
// `root`/HOST/a/b. A file is copied beside its place and renamed onto it.
class LocalBucketObjectWriter : public ObjectWriter {
  public:
    // `durable`: flush each copy to the disk before it takes its name.
    LocalBucketObjectWriter(std::filesystem::path root, bool durable);

    // The hash is computed from the stored bytes.
    ObjectResult Stat(const std::string& objectUrl, ObjectInfo& info) override;
    ObjectResult Put(const std::string& objectUrl, const std::filesystem::path& file,
                     const std::string& sha256, const std::string& contentType,
                     const Progress& progress) override;
    ObjectResult Delete(const std::string& objectUrl) override;
    ObjectResult List(const std::string& prefixUrl, std::vector<ObjectEntry>& entries) override;
    // The temporary files of interrupted copies (".NAME.RANDOM.part").
    ObjectResult RemoveUnfinished(const std::string& prefixUrl, int& removed) override;
    std::string Describe() const override;

  private:
    // The file of an object; nothing (and `result` set) for an invalid URL.
    std::optional<std::filesystem::path> FileOf(const std::string& objectUrl,
                                                ObjectResult& result) const;

    std::filesystem::path root_;
    bool durable_;
};

}  // namespace kavlo
