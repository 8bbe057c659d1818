#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "uploading/demo/DemoContent.h"

namespace kavlo {

// A fault in the demo's texts: the message names the file and what is wrong with it.
class DemoContentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the demo catalogue's texts: a folder holding catalogue.json and stories/<id>/ with
// story.json and the episodes 01.txt, 02.txt ... (numbered from 1 without gaps).
//
// catalogue.json: {"edition": "YYYY-MM-DDTHH:MM:SSZ", "library": [story ids, newest first],
//   "home": [{"id": ..., "index": ..., other section fields}, ...], "settings": {...}}, the
//   sections and the settings in typed JSON. story.json: {"name", "author", "genre", "views",
//   "colours": {"background", "accent", "ink"} as "#rrggbb", "pattern"}.
// An episode file: its first line is the chapter title; then paragraphs, separated by blank
// lines (the lines of one paragraph are joined with spaces).
//
// Everything is checked before anything is written: every story listed once in the library,
// sections naming known stories only, identifiers fit for a document path and a file name.
class DemoContentReader {
  public:
    // Relative path ("stories/<id>/01.txt") to the file's bytes.
    using Files = std::map<std::string, std::string>;

    // Throws DemoContentError.
    static DemoContent FromFolder(const std::filesystem::path& folder);
    static DemoContent FromFiles(const Files& files);
    // The texts built into the program (the demo/ folder of the source tree).
    static DemoContent Embedded();

    // Whether `id` can name a demo story: 1 to 64 lower-case letters, digits and "-", starting
    // with a letter or digit.
    static bool IsStoryId(const std::string& id);
};

}  // namespace kavlo
