#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavlo {

class DocumentStore;
class FileStore;
class ObjectWriter;
class TaskSystem;

struct CatalogueCheckOptions {
    // The local file of an object URL when the store keeps one: it is checked where it lies,
    // and nothing is written for it.
    using InPlace = std::function<std::optional<std::filesystem::path>(const std::string& url)>;
    InPlace inPlace;
    // The store's facts about its objects; none: every file is fetched and opened.
    ObjectWriter* objects = nullptr;
    // Every file fetched and opened, even when the store vouches for its bytes.
    bool deep = false;
};

// Reads the whole catalogue, as the app would, and lists every problem a reader would meet:
// sections without an index (or with indexes of two kinds), without a name, with an unknown
// layout or naming stories that do not exist; stories without a name or episodes, episode entries
// without their keys or with repeated identifiers or indexes, episode files missing from the
// file store or not opening as PDFs with a page, a page size and a text layer, pictures that do
// not decode or lack their tile's shape, identifiers that cannot name a document. Read-only.
//
// A file whose entry records its size and SHA-256 (an episode) or whose name carries the start
// of its SHA-256 (a picture `publish` named) is checked against that record through the store's
// own facts (`ObjectWriter::Stat`: the local bucket hashes the file where it lies, S3 answers
// from the object's metadata without sending the bytes). When they match, the bytes are the
// ones `publish` checked before sending them, and the file is not opened again unless `deep`.
// Files without a record, or whose store knows no hash, are fetched and opened.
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
    using InPlace = CatalogueCheckOptions::InPlace;
    using Options = CatalogueCheckOptions;
    CatalogueCheck(DocumentStore& store, FileStore& files, TaskSystem& tasks,
                   std::string bucketPath, std::filesystem::path scratch, Options options = {});

    // Throws std::runtime_error when the document store cannot be read.
    Result Run();

  private:
    DocumentStore& store_;
    FileStore& files_;
    TaskSystem& tasks_;
    std::string bucketPath_;
    std::filesystem::path scratch_;
    Options options_;
};

}  // namespace kavlo
