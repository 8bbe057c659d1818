#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavlo {

class DocumentStore;
class FileStore;
class TaskSystem;

// Reads the whole catalogue, as the app would, and lists every problem a reader would meet:
// sections without an index (or with indexes of two kinds), without a name, with an unknown
// layout or naming stories that do not exist; stories without a name or episodes, episode entries
// without their keys or with repeated identifiers or indexes, episode files missing from the
// file store or not opening as PDFs with a page, a page size and a text layer, pictures that do
// not decode or lack their tile's shape, identifiers that cannot name a document. Read-only.
class CatalogueCheck {
  public:
    struct Problem {
        std::string where;  // "home/grid", "stories/tide: episode 2 (episodes/tide/ep2.pdf)"
        std::string what;

        std::string Line() const { return where + ": " + what; }
    };
    struct Result {
        std::vector<Problem> problems;
        int sections = 0;
        int stories = 0;
        int episodes = 0;
        int pictures = 0;
    };

    // Files are fetched through `files` into `scratch`, which must exist, and checked on the
    // task system's workers; an episode's "file" is relative to `bucketPath` ("gs://HOST").
    // Main thread.
    // `inPlace` (optional) gives the local file of an object URL when the store keeps one: it
    // is checked where it lies, and nothing is written for it.
    using InPlace = std::function<std::optional<std::filesystem::path>(const std::string& url)>;
    CatalogueCheck(DocumentStore& store, FileStore& files, TaskSystem& tasks,
                   std::string bucketPath, std::filesystem::path scratch,
                   InPlace inPlace = nullptr);

    // Throws std::runtime_error when the document store cannot be read.
    Result Run();

  private:
    DocumentStore& store_;
    FileStore& files_;
    TaskSystem& tasks_;
    std::string bucketPath_;
    std::filesystem::path scratch_;
    InPlace inPlace_;
};

}  // namespace kavlo
