#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "typesetting/CoverDesign.h"
#include "uploading/demo/DemoContent.h"

namespace kavlo {

class DocumentStore;
class TaskSystem;
class Typesetter;

// A failure while writing the demo catalogue, with a message for the operator.
class DemoCatalogueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes the demo catalogue: the episodes typeset into PDFs and the stories' pictures into the
// local bucket, then the story documents (through the uploader, so they carry exactly its keys,
// plus the author, the view count and each episode's chapter title as its "name"), the home
// sections and the settings document.
//
// Bucket objects: episodes/<story>/ep<n>.pdf (the episode's "file") and
// covers/<story>/{portrait,landscape,icon}.png (the pictures, as "gs://HOST/..." addresses).
// Episode identifiers are <story>-ep<n>.
//
// Writing it again gives the same catalogue: the same documents (a new "updateTime"), files
// with unchanged bytes kept. The stories are written oldest first, so the library, newest
// first, lists them in the demo's order. Files come before documents: no document names a file
// that is not there.
class DemoCatalogue {
  public:
    struct Options {
        std::string bucketPath;              // "gs://" + the bucket's host
        std::filesystem::path bucketFolder;  // the local folder of that bucket
        bool durable = true;                 // flush each file before it takes its name
        // Write even when the catalogue holds stories or home sections of its own (the demo
        // replaces the home sections it names and the settings).
        bool force = false;
    };

    struct Summary {
        int stories = 0;
        int episodes = 0;
        int pages = 0;
        int pictures = 0;
        int sections = 0;
        int filesWritten = 0;
        int filesKept = 0;
    };

    DemoCatalogue(DocumentStore& store, TaskSystem& tasks, const Typesetter& typesetter,
                  Options options);

    // Main thread (it drains the task system's main queue while the uploader writes). Throws
    // DemoCatalogueError; what was written before a failure stays, and a second run completes it.
    Summary Write(const DemoContent& content);

    static std::string EpisodeFile(const std::string& storyId, int number);
    static std::string EpisodeId(const std::string& storyId, int number);
    static std::string PictureObject(const std::string& storyId, CoverShape shape);

  private:
    void CheckCatalogueIsTheDemos(const DemoContent& content);
    void WriteFiles(const DemoContent& content, Summary& summary);
    void WriteStory(const DemoStory& story);

    DocumentStore& store_;
    TaskSystem& tasks_;
    const Typesetter& typesetter_;
    Options options_;
};

}  // namespace kavlo
