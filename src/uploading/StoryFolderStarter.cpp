/*
 * Creates a new story folder that can be read and published once its text is replaced. It checks
 * the id and the folder before it creates anything, then writes story.json, a sample chapter, the
 * ignore list and the three pictures. Colours and pattern are computed from the id, so the same id
 * leads to the same design each time.
 */
#include "uploading/StoryFolderStarter.h"

#include <fstream>

#include "platform/docstore/DocumentPath.h"
#include "platform/filestore/ContentHash.h"
#include "typesetting/Typesetter.h"
#include "uploading/StoryFolder.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    // One test after the write also covers a failed open, because the stream stays in its failed
    // state.
    if (!out) throw StoryFolderError(file.string() + ": cannot be written");
}

// Colours from the identifier's hash: a dark ground, a light accent, pale ink.
CoverDesign Design(const std::string& id, const std::string& name, const std::string& author) {
    const std::string hash = Sha256Hex(id);
    // Reads two hex digits at `at` as a number from 0 to 1: "80" is 128 / 255, about 0.5, which
    // makes a ground red of 0.05 + 0.3 * 0.5 = 0.2. Digits 0 to 11 feed the colours and 12 to 13
    // the pattern, so no digit is used twice.
    auto channel = [&](int at) { return std::stoi(hash.substr(at, 2), nullptr, 16) / 255.0; };
    CoverDesign design;
    design.id = id;
    design.name = name;
    design.author = author;
    design.genre = "Serial";
    // The factors keep the ground's red and green between 0.05 and 0.35, and the accent's between
    // 0.6 and 1, so the accent is the lighter for any hash.
    design.background = {0.05 + 0.3 * channel(0), 0.05 + 0.3 * channel(2), 0.1 + 0.3 * channel(4)};
    design.accent = {0.6 + 0.4 * channel(6), 0.6 + 0.4 * channel(8), 0.5 + 0.4 * channel(10)};
    design.ink = {0.98, 0.97, 0.94};
    const char* patterns[] = {"waves", "stars", "circles", "beams", "leaves", "mist"};
    // "ff" is 255, and 255 % 6 is 3, so "beams". Adding, removing or reordering patterns changes
    // the choice for ids already in use.
    design.pattern = patterns[std::stoi(hash.substr(12, 2), nullptr, 16) % 6];
    return design;
}

}  // namespace

void WriteStartingFolder(const fs::path& folder, const std::string& id, const std::string& name,
                         const std::string& author, const Typesetter& typesetter) {
    std::string why;
    if (!DocumentPath::IsValidSegment(id, &why))
        throw StoryFolderError("The story id \"" + DocumentPath::Printable(id) +
                               "\" cannot name a document: " + why);
    std::error_code error;
    // An absent folder and an existing empty one both pass. This comes before any write, so files
    // already there are not overwritten.
    if (fs::exists(folder, error) && !fs::is_empty(folder, error))
        throw StoryFolderError(folder.string() +
                               " holds files already: new writes into an empty or new folder");
    // The call resets `error`, so the test below sees only its own failure.
    fs::create_directories(folder, error);
    if (error) throw StoryFolderError(folder.string() + ": " + error.message());

    StoryFolder story;
    story.root = folder;
    story.id = id;
    story.name = name;
    story.author = author;
    story.genre = "Serial";
    story.description = "One line that tells a reader why to start.";
    story.pictures[0] = "portrait.png";
    story.pictures[1] = "landscape.png";
    story.pictures[2] = "icon.png";
    // The title stays empty because the heading of 01.md supplies it.
    story.episodes.push_back({"", "01.md", false});
    // Files are written one after another. If one fails, those before it stay, and the folder then
    // counts as holding files.
    Write(folder / "story.json", story.ToJson());
    Write(folder / "01.md",
          "# The First Chapter\n\n"
          "Write the chapter here. Paragraphs are separated by blank lines; *emphasis* and\n"
          "**strong** words are marked as in Markdown.\n\n"
          "* * *\n\n"
          "A line of three stars is a break between scenes.\n\n"
          "> A block quote: a letter, a song, a sign on a door.\n");
    Write(folder / ".gitignore",
          "# typeset episodes, made again by kavlo-publish typeset\nbuild/\n");
    const CoverDesign design = Design(id, name, author);
    // The names come from `story`, so the pictures land where the story.json just written says
    // they are.
    for (CoverShape shape : kCoverShapes)
        Write(folder / story.Picture(shape), typesetter.Paint(design, shape));
}

}  // namespace kavlo
