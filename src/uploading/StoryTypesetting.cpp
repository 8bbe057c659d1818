/*
 * Prepares a story's episodes for upload, typesetting chapters only when needed. Run walks the
 * episodes in order: a PDF source is opened and passed on, while a chapter is parsed, its inputs
 * are hashed, and the hash is compared with the one in the manifest. A mismatch or a missing PDF
 * sets the chapter again. The manifest is read once before the loop and written once after it, so
 * it records only runs that reach their end.
 */
#include "uploading/StoryTypesetting.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/filestore/ContentHash.h"
#include "typesetting/ChapterMarkdown.h"
#include "typesetting/LanguageGuess.h"
#include "typesetting/Typesetter.h"
#include "uploading/BoundedJson.h"
#include "uploading/FolderFiles.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {

// Bumped when the typesetter sets the same text differently, so that every episode is set again.
constexpr const char* kLayoutEdition = "3";

// The creation date the PDFs carry: none, unless SOURCE_DATE_EPOCH (seconds since 1970) asks for
// one, as reproducible builds do.
std::string CreationDate() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch) return "";
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    // Trailing characters or a negative number give no date: "86400" becomes 1970-01-02T00:00:00Z,
    // while "86400x" is ignored.
    if (*end != '\0' || seconds < 0) return "";
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A missing manifest gives an empty map, which makes each chapter look changed.
std::map<std::string, std::string> ReadManifest(const fs::path& file) {
    std::map<std::string, std::string> hashes;
    std::ifstream in(file, std::ios::binary);
    if (!in) return hashes;
    std::stringstream buffer;
    buffer << in.rdbuf();
    rapidjson::Document json;
    // A broken one: every episode is set again.
    if (!ParseBoundedJson(buffer.str(), 2, json).empty() || !json.IsObject()) return hashes;
    for (const auto& member : json.GetObject())
        if (member.value.IsString()) hashes[member.name.GetString()] = member.value.GetString();
    return hashes;
}

void WriteManifest(const fs::path& file, const std::map<std::string, std::string>& hashes) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    // The map is sorted by name as text, so the file's order is stable, with "ep10.pdf" before
    // "ep2.pdf".
    for (const auto& [name, hash] : hashes) {
        w.Key(name.c_str());
        w.String(hash.c_str());
    }
    w.EndObject();
    const fs::path temp = file.string() + ".tmp";
    std::ofstream(temp, std::ios::binary) << buffer.GetString() << "\n";
    fs::rename(temp, file);
}

// The inner block closes the stream before the rename; otherwise the final name could appear while
// bytes still sit in the buffer.
void WriteFileAtomically(const fs::path& file, const std::string& bytes) {
    const fs::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary);
        out << bytes;
        if (!out) throw StoryFolderError(file.string() + ": cannot be written");
    }
    fs::rename(temp, file);
}

}  // namespace

StoryTypesetting::StoryTypesetting(const StoryFolder& story, const Typesetter& typesetter,
                                   PublishLimits limits)
    : story_(story), typesetter_(typesetter), limits_(limits) {}

std::vector<PreparedEpisode> StoryTypesetting::Run() {
    std::vector<PreparedEpisode> prepared;
    const FolderFiles files(story_.root);
    const fs::path build = files.OutputFolder("build");
    const fs::path manifestFile = build / "typeset.json";
    std::map<std::string, std::string> manifest = ReadManifest(manifestFile);
    const std::string date = CreationDate();
    bool changed = false;
    for (size_t i = 0; i < story_.episodes.size(); ++i) {
        const StoryFolder::Episode& episode = story_.episodes[i];
        PreparedEpisode ready;
        // The number comes from the position, so moving an episode changes its file name and its
        // hash.
        ready.number = static_cast<int>(i + 1);
        const fs::path source = story_.root / episode.source;
        if (episode.IsPdf()) {
            ready.title = episode.title;
            // The shared pointer travels with the episode and keeps the file open for the caller,
            // who reads it through `pdf`.
            ready.source = files.Open(episode.source, limits_.pdfBytes, "publish.maxPdfBytes");
            ready.pdf = ready.source->Path();
            prepared.push_back(ready);
            continue;
        }
        const std::string text =
            files.Read(episode.source, limits_.chapterBytes, "publish.maxChapterBytes");
        ChapterText chapter;
        try {
            chapter = ParseChapterMarkdown(text);
        } catch (const ChapterMarkdownError& e) {
            throw StoryFolderError(source.string() + ": " + e.what());
        }
        // The page and the list prefer different titles. With the heading "Low Tide" and "Part
        // One" in story.json, the PDF is set with "Low Tide" and the row shows "Part One"; each
        // falls back to the other.
        if (chapter.title.empty()) chapter.title = episode.title;
        if (chapter.title.empty())
            throw StoryFolderError(
                source.string() +
                ": no heading gives the chapter's title (start it with \"# Title\"), "
                "and story.json gives none");
        ready.title = episode.title.empty() ? chapter.title : episode.title;
        const std::string name = "ep" + std::to_string(ready.number) + ".pdf";
        ready.pdf = build / name;
        const std::string language =
            story_.language.empty() ? GuessLanguage(text) : story_.language;
        // Whatever affects the PDF must be in this hash, or a change to it would leave the old PDF
        // in use.
        const std::string inputs =
            Sha256Hex(text + "\n" + chapter.title + "\n" + story_.name + "\n" + story_.author +
                      "\n" + name + "\n" + kLayoutEdition + "\n" + date + "\n" + language);
        // An unknown name gets an empty entry here, which no hash equals. The file test covers a
        // PDF deleted while its entry remained.
        if (manifest[name] == inputs && fs::is_regular_file(ready.pdf)) {
            ++upToDate_;
        } else {
            EpisodeHeading heading;
            heading.storyName = TypographicText(story_.name);
            heading.language = language;
            heading.author = story_.author;
            heading.number = ready.number;
            heading.creationDate = date;
            // The entry is updated only after the PDF is in place, so a failure in between cannot
            // mark an old PDF as current.
            WriteFileAtomically(ready.pdf, typesetter_.Typeset(heading, chapter).pdf);
            manifest[name] = inputs;
            changed = true;
            ++typeset_;
        }
        prepared.push_back(ready);
    }
    if (changed) WriteManifest(manifestFile, manifest);
    return prepared;
}

}  // namespace kavlo
