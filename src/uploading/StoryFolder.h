#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "typesetting/CoverDesign.h"

namespace kavlo {

// A story folder that cannot be used: the message names the file and what is wrong.
class StoryFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest files a story folder may give (settings "publish.maxChapterBytes",
// "publish.maxPdfBytes", "publish.maxPictureBytes"): beyond them the input is a mistake, and
// readers' apps would refuse or choke on the result.
struct PublishLimits {
    int64_t chapterBytes = 2'000'000;   // a chapter text: about a thousand pages
    int64_t pdfBytes = 200'000'000;     // a ready PDF
    int64_t pictureBytes = 16LL << 20;  // the most the app's picture decoder reads
};

// A story as an operator keeps it under version control: story.json beside the chapter
// sources and the three pictures (docs/story-folder.md describes the format).
struct StoryFolder {
    struct Episode {
        std::string title;   // "" for a Markdown source: its first heading gives it
        std::string source;  // relative to the folder: a chapter text (.md, .txt) or a .pdf
        bool ad = false;

        bool IsPdf() const;
    };

    std::filesystem::path root;
    std::string id;
    std::string name;
    std::string author;
    std::string genre;
    std::string description;
    // BCP 47 ("en", "en-GB", "de"): how the chapters are hyphenated; "" to guess from the text.
    std::string language;
    // Relative to the folder, one per shape (CoverShape's order: portrait, landscape, icon).
    std::string pictures[3];
    std::vector<Episode> episodes;

    // Reads and checks DIR/story.json: every key of the right kind, an id that can name a
    // document, episodes and pictures named by relative paths inside the folder. The folder's
    // files are read through FolderFiles, which refuses whatever leads out of it. Throws
    // StoryFolderError. The files themselves are checked by the publisher's pre-flight.
    static StoryFolder Read(const std::filesystem::path& folder);
    // The text of a story.json for these values.
    std::string ToJson() const;

    const std::string& Picture(CoverShape shape) const { return pictures[static_cast<int>(shape)]; }
};

}  // namespace kavlo
