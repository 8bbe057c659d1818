#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

class DocumentStore;
class ObjectWriter;

// Removes the objects of the bucket's episodes/ and covers/ folders that no story document
// names any more: the files of releases that readers no longer see. An object younger than
// `minimumAge` is kept whatever names it, since a publish still under way may have sent it
// before writing its document.
class BucketCollector {
  public:
    struct Report {
        std::vector<std::string> removed;  // object URLs, removed (or, on a dry run, to remove)
        int kept = 0;
        int tooYoung = 0;
        int64_t bytesRemoved = 0;
    };

    BucketCollector(DocumentStore& store, ObjectWriter& files, std::string bucketPath);

    // Throws std::runtime_error when the store or the file store fails (what was removed
    // before stays removed; only unnamed objects ever are).
    Report Run(std::chrono::seconds minimumAge, bool dryRun);

  private:
    DocumentStore& store_;
    ObjectWriter& files_;
    std::string bucketPath_;
};

}  // namespace kavlo
