/*
 * Turns a set of named texts into a checked DemoContent, or throws DemoContentError at the first
 * fault found. A folder on disk and the texts built into the program are both gathered into one
 * map from relative path to bytes, and FromFiles does the parsing and checking for either source.
 * It reads the catalogue first, finds the story folders from the path names, parses the stories in
 * the library's order, and last checks the home sections against the stories listed. The helpers
 * carry the file's name along so that a message can say where the fault lies.
 */
#include "uploading/demo/DemoContentReader.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/TypedJson.h"
#include "typesetting/CoverDesign.h"
#include "typesetting/Utf8.h"
#include "uploading/demo/EmbeddedDemoFiles.h"

namespace kavlo {

namespace fs = std::filesystem;

namespace {

// The largest text file read from a folder: the demo's texts are a few kilobytes each.
constexpr uintmax_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxEpisodes = 99;

// Callers go on as if their check had held: ParseJson uses `found` right after it. Being noreturn
// also lets ParseJson end in its catch block without returning a value.
[[noreturn]] void Fail(const std::string& file, const std::string& why) {
    throw DemoContentError(file + ": " + why);
}

// A missing file and malformed JSON both end as a DemoContentError under the file's name, so
// callers need not handle ConversionError.
DocumentMap ParseJson(const DemoContentReader::Files& files, const std::string& name) {
    auto found = files.find(name);
    if (found == files.end()) Fail(name, "missing");
    try {
        return TypedJson::Parse(found->second);
    } catch (const ConversionError& e) {
        Fail(name, e.what());
    }
}

// The kind must match exactly; nothing is converted. The result is a reference handed on from the
// map, so the map must outlive it: ParseStory and FromFiles hold theirs in locals.
const Value& Required(const DocumentMap& map, const std::string& key, Value::Kind kind,
                      const std::string& file) {
    if (!map.ContainsKey(key)) Fail(file, "no \"" + key + "\"");
    const Value& value = map.At(key);
    if (value.kind() != kind)
        Fail(file, "\"" + key + "\" must be " + Value::KindName(kind) + ", not " +
                       Value::KindName(value.kind()));
    return value;
}

const std::string& RequiredText(const DocumentMap& map, const std::string& key,
                                const std::string& file) {
    const std::string& text = Required(map, key, Value::Kind::Text, file).AsText();
    if (text.empty()) Fail(file, "\"" + key + "\" is empty");
    return text;
}

// For example "#ff8000" gives 255/255 = 1.0, 128/255 = about 0.502 and 0.0. `what` is the key,
// used for the message alone.
DemoStory::Colour ParseColour(const std::string& text, const std::string& what,
                              const std::string& file) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bool ok = text.size() == 7 && text[0] == '#';
    // The length is tested before this loop and `ok` stops it, so a short text is never indexed
    // past its end.
    for (size_t i = 1; ok && i < 7; ++i) ok = hex(text[i]) >= 0;
    if (!ok) Fail(file, "colour \"" + what + "\" must be #rrggbb, not \"" + text + "\"");
    // `at` is the place of a channel's high digit. This runs only after the check above, so hex()
    // cannot give -1 here.
    auto channel = [&](size_t at) { return (hex(text[at]) * 16 + hex(text[at + 1])) / 255.0; };
    return {channel(1), channel(3), channel(5)};
}

// Splits an episode text into its title and paragraphs.
DemoStory::Episode ParseEpisode(const std::string& text, const std::string& file) {
    if (!IsUtf8(text)) Fail(file, "not UTF-8 text");
    DemoStory::Episode episode;
    std::istringstream in(text);
    std::string paragraph;
    // Ends the current paragraph; with nothing gathered it adds nothing, so several blank lines in
    // a row count as one. The clear() is needed because a string that was moved from has no
    // specified content.
    auto flush = [&] {
        if (!paragraph.empty()) episode.paragraphs.push_back(std::move(paragraph));
        paragraph.clear();
    };
    for (std::string line; std::getline(in, line);) {
        // Files are read in binary, so lines ending in CR LF keep their CR. Left in place, it
        // would keep a blank line from being seen as blank, and paragraphs would run together.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos) {
            flush();
            continue;
        }
        // Trims both ends: in "  Hello " `first` is 2 and the last other character is at 6, so 6 -
        // 2 + 1 = 5 characters stay.
        line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        // The first line that is not blank becomes the title, so blank lines before it do no harm.
        // The text may follow at once, without a blank line between.
        if (episode.title.empty()) {
            episode.title = line;
            continue;
        }
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += line;
    }
    // The last paragraph often has no blank line after it, so it is still waiting here.
    flush();
    if (episode.title.empty()) Fail(file, "empty: the first line is the chapter title");
    if (episode.paragraphs.empty()) Fail(file, "no text after the chapter title");
    return episode;
}

DemoStory ParseStory(const DemoContentReader::Files& files, const std::string& id) {
    const std::string folder = "stories/" + id + "/";
    const std::string file = folder + "story.json";
    const DocumentMap json = ParseJson(files, file);
    DemoStory story;
    story.id = id;
    story.name = RequiredText(json, "name", file);
    story.author = RequiredText(json, "author", file);
    story.genre = RequiredText(json, "genre", file);
    story.views = Required(json, "views", Value::Kind::Integer, file).AsInteger();
    // The field is 64 bits wide, but the count is held to the range of a signed 32-bit integer.
    if (story.views < 0 || story.views > INT32_MAX)
        Fail(file, "\"views\" must be a count from 0 to 2147483647");
    const DocumentMap& colours = Required(json, "colours", Value::Kind::Map, file).AsMap();
    story.background = ParseColour(RequiredText(colours, "background", file), "background", file);
    story.accent = ParseColour(RequiredText(colours, "accent", file), "accent", file);
    story.ink = ParseColour(RequiredText(colours, "ink", file), "ink", file);
    story.pattern = RequiredText(json, "pattern", file);
    if (!CoverDesign::IsPattern(story.pattern))
        Fail(file, "unknown pattern \"" + story.pattern + "\"");

    // Episodes: NN.txt numbered 1, 2, ... without gaps; nothing else in the folder but story.json.
    std::map<size_t, std::string> numbered;
    // The map is sorted, so the files of one folder stand together and the loop can stop at the
    // first other name. The slash at the end of `folder` keeps story "a" from taking in the files
    // of "ab".
    for (auto it = files.lower_bound(folder); it != files.end() && it->first.starts_with(folder);
         ++it) {
        const std::string name = it->first.substr(folder.size());
        if (name == "story.json") continue;
        // The length test comes first: it makes `end() - 4` valid and demands at least one digit.
        // A file in a subfolder fails too, as "/" is no digit.
        const bool digits =
            name.size() > 4 && name.ends_with(".txt") &&
            std::all_of(name.begin(), name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
        // Eight characters leave at most four digits, so the number is 9999 at most and stoul
        // cannot overflow.
        if (!digits || name.size() > 8) Fail(it->first, "not an episode file (NN.txt)");
        const size_t number = std::stoul(name.substr(0, name.size() - 4));
        // Different names can give the same number, such as 1.txt and 01.txt.
        if (!numbered.emplace(number, it->first).second)
            Fail(it->first, "a second file for episode " + std::to_string(number));
    }
    if (numbered.empty()) Fail(folder, "no episodes (01.txt, 02.txt ...)");
    if (numbered.size() > kMaxEpisodes)
        Fail(folder, "more than " + std::to_string(kMaxEpisodes) + " episodes");
    // The keys are numbers, so 10 comes after 9 whatever the zeros in the names. With 01.txt and
    // 03.txt, the second step finds 3 where 2 is expected and reports episode 2 as missing.
    size_t expected = 1;
    for (const auto& [number, name] : numbered) {
        if (number != expected) Fail(folder, "episode " + std::to_string(expected) + " is missing");
        story.episodes.push_back(ParseEpisode(files.at(name), name));
        ++expected;
    }
    return story;
}

// Keeps the order of the list and lets repeats through; the library's own loop refuses those.
std::vector<std::string> StoryList(const Value& value, const std::string& what,
                                   const std::string& file) {
    if (!value.IsList()) Fail(file, what + " must be a list of story identifiers");
    std::vector<std::string> ids;
    for (const Value& element : value.AsList()) {
        if (!element.IsText()) Fail(file, what + " must be a list of story identifiers");
        ids.push_back(element.AsText());
    }
    return ids;
}

}  // namespace

// Dots and slashes are outside the allowed set, so an identifier cannot be ".." or reach into
// another folder.
bool DemoContentReader::IsStoryId(const std::string& id) {
    if (id.empty() || id.size() > 64 || id.front() == '-') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

DemoContent DemoContentReader::FromFiles(const Files& files) {
    const std::string file = "catalogue.json";
    const DocumentMap catalogue = ParseJson(files, file);
    DemoContent content;

    content.edition = RequiredText(catalogue, "edition", file);
    const auto edition = TypedJson::ParseTimestamp(content.edition);
    // The length pins down the form: 20 characters hold whole seconds and the "Z", with no room
    // for a fraction or a longer zone.
    if (!edition || content.edition.size() != 20)
        Fail(file, "\"edition\" must be a time YYYY-MM-DDTHH:MM:SSZ");

    // The stories present, by their folders.
    std::set<std::string> folders;
    for (const auto& [name, bytes] : files) {
        if (!name.starts_with("stories/")) continue;
        // 8 is the length of "stories/": "stories/abc/01.txt" leaves "abc/01.txt", and the
        // identifier is "abc".
        const std::string rest = name.substr(8);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) Fail(name, "not inside a story's folder");
        const std::string id = rest.substr(0, slash);
        if (!IsStoryId(id))
            Fail("stories/" + id,
                 "a story identifier is lower-case letters, digits and \"-\" (at most 64)");
        folders.insert(id);
    }

    // Library and folders must match both ways: this loop refuses names without a folder, the next
    // one folders without a name. `listed` must be complete before the home sections are checked
    // against it.
    std::set<std::string> listed;
    for (const auto& id :
         StoryList(Required(catalogue, "library", Value::Kind::List, file), "\"library\"", file)) {
        if (!folders.count(id)) Fail(file, "the library names \"" + id + "\", which has no folder");
        if (!listed.insert(id).second) Fail(file, "the library names \"" + id + "\" twice");
        content.stories.push_back(ParseStory(files, id));
    }
    for (const auto& id : folders)
        if (!listed.count(id)) Fail(file, "the library leaves out \"" + id + "\"");

    std::set<std::string> sectionIds;
    for (const Value& element : Required(catalogue, "home", Value::Kind::List, file).AsList()) {
        if (!element.IsMap()) Fail(file, "every home section must be an object");
        // A deep copy, since "id" is taken out of it and it is then moved into the result, while
        // the catalogue stays as parsed.
        DocumentMap section = element.AsMap().DeepCopy();
        const std::string id = RequiredText(section, "id", file);
        const std::string where = "home section \"" + id + "\"";
        std::string why;
        if (!DocumentPath::IsValidSegment(id, &why)) Fail(file, where + ": " + why);
        if (!sectionIds.insert(id).second) Fail(file, where + " appears twice");
        section.Remove("id");  // the document's identifier, not one of its fields
        // Only the presence and kind of "index" are checked here; the value stays in the section.
        Required(section, "index", Value::Kind::Integer, file);
        for (const auto& story :
             StoryList(Required(section, "stories", Value::Kind::List, file), where, file))
            if (!listed.count(story))
                Fail(file, where + " names the unknown story \"" + story + "\"");
        // These fields may be absent; only a value of the wrong kind is refused.
        for (const char* key : {"name", "description", "layout"})
            if (section.ContainsKey(key) && !section.At(key).IsText())
                Fail(file, where + ": \"" + key + "\" must be text");
        if (section.ContainsKey("publish") && !section.At("publish").IsBoolean())
            Fail(file, where + ": \"publish\" must be true or false");
        content.sections.emplace_back(id, std::move(section));
    }

    content.settings = Required(catalogue, "settings", Value::Kind::Map, file).AsMap().DeepCopy();
    content.settings.Remove("id");
    return content;
}

DemoContent DemoContentReader::FromFolder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) Fail(folder.string(), "not a folder");
    Files files;
    // An error while opening or advancing ends the loop and stays in `ec`, so it has to be checked
    // afterwards. Otherwise a folder read in part would pass for a whole one.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const fs::path& path = it->path();
        // The generic form has forward slashes, which the "stories/" prefix and the folder lookups
        // depend on.
        const std::string name = fs::relative(path, folder).generic_string();
        // Files of other types are skipped without complaint. A stray .txt in a story's folder is
        // kept, and ParseStory then refuses it.
        if (path.extension() != ".json" && path.extension() != ".txt") continue;
        if (it->file_size() > kMaxFileBytes) Fail(name, "larger than 1 MB");
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Catches a file that could not be opened. An empty file leaves `in` good and goes in as
        // empty text, for the parsers to report.
        if (!in) Fail(name, "cannot be read");
        files.emplace(name, bytes.str());
    }
    if (ec) Fail(folder.string(), ec.message());
    return FromFiles(files);
}

// The names have to be relative paths of the same form as FromFolder makes, since FromFiles finds
// everything by name.
DemoContent DemoContentReader::Embedded() {
    Files files;
    for (const auto& [name, bytes] : EmbeddedDemoFiles())
        files.emplace(std::string(name), std::string(bytes));
    return FromFiles(files);
}

}  // namespace kavlo
