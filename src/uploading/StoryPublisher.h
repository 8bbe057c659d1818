#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/Value.h"
#include "uploading/StoryFolder.h"
#include "uploading/StoryTypesetting.h"

namespace kavlo {

class ObjectWriter;
class Typesetter;

struct PublishOptions {
    PublishLimits limits;
    // Put this folder's story in the place of a live one of the same id and another name.
    bool replace = false;
    // Publish even when that shows an unpublished story again or undoes changes made to the
    // document after this folder was last published.
    bool force = false;
    // The lock across machines held for this publish, if the store has one: the document is
    // not written unless it is still held then.
    DocumentStore::SharedLock* sharedLock = nullptr;
};

// Gets a story folder in front of readers: checks everything first (pre-flight: the pictures
// decode and have their shapes, every source is there and readable, PDF sources open with pages,
// a size and a text layer), typesets what is out of date, uploads the episodes and pictures that
// the store does not hold already (same size and SHA-256), and only then writes the story
// document, so that no reader sees a story whose files are not all in place.
//
// Bucket objects are named by their content: episodes/<id>/ep<n>-<hash>.pdf and
// covers/<id>/{portrait,landscape,icon}-<hash>.<ext>, <hash> the first 16 hex digits of the
// SHA-256. A new release adds objects and never overwrites one that the live document names;
// the document, written last, switches readers from one whole release to the next. What a killed
// run left half-sent is removed by the next run; `gc` removes objects no document names.
// The document: the keys the uploader writes (episode names are the chapter titles), each
// episode's "size" and "sha256", plus "author", "description" and "genre". A story already in the
// catalogue keeps its "views"; "updateTime" moves on when the story is new or gains episodes, so
// readers see it first. Publishing again what is already there sends nothing and writes nothing.
// "publishedFields" keeps a hash of the fields the folder gave, so that a later `update` of the
// document is noticed and not undone without --force.
class StoryPublisher {
  public:
    struct Report {
        int typeset = 0;
        int filesSent = 0;
        int filesKept = 0;
        int64_t bytesSent = 0;
        int unfinishedRemoved = 0;     // remains of a killed run, removed
        bool created = false;          // the story was not in the catalogue
        bool documentWritten = false;  // false: the document was already so
    };
    struct Progress {
        int filesDone = 0;
        int files = 0;
        int64_t bytesDone = 0;
        int64_t bytes = 0;  // of the files to send
    };

    using Options = PublishOptions;

    StoryPublisher(DocumentStore& store, ObjectWriter& files, const Typesetter& typesetter,
                   std::string bucketPath, Options options = {});

    // Throws PublishProblems (nothing written), StoryFolderError, or std::runtime_error when
    // the store or the file store fails, or the options' shared lock was lost (what was sent
    // before stays; the document is not written).
    Report Publish(const StoryFolder& story,
                   const std::function<void(const Progress&)>& progress = nullptr);

    // The pre-flight checks of the folder alone; one line per problem.
    static std::vector<std::string> Preflight(const StoryFolder& story,
                                              const PublishLimits& limits = {});
    // What publishing over `live` (the stored document) needs --replace or --force for.
    std::vector<std::string> ConflictsWith(const StoryFolder& story, const DocumentMap& live) const;

    // Hex digits of the SHA-256 in an object's name: 64 bits, no collision among one story's
    // files in practice, and the whole hash is in the document.
    static constexpr size_t kHashInName = 16;
    static std::string EpisodeObject(const std::string& storyId, int number,
                                     const std::string& sha256);
    static std::string PictureObject(const StoryFolder& story, CoverShape shape,
                                     const std::string& sha256);
    // The hex digits that a picture's name as PictureObject makes it carries, when the name is
    // of that form for this shape ("gs://b/covers/tide/icon-0123456789abcdef.png" gives
    // "0123456789abcdef" for the icon); "" otherwise.
    static std::string PictureHashInName(const std::string& object, CoverShape shape);

  private:
    struct FileFacts {
        std::string object;
        std::string sha256;
        int64_t size = 0;
    };
    // `files`: the episodes' in order, then the pictures' in CoverShape order.
    DocumentMap StoryDocument(const StoryFolder& story,
                              const std::vector<PreparedEpisode>& episodes,
                              const std::vector<FileFacts>& files,
                              const DocumentMap* existing) const;

    DocumentStore& store_;
    ObjectWriter& files_;
    const Typesetter& typesetter_;
    std::string bucketPath_;
    Options options_;
};

}  // namespace kavlo
