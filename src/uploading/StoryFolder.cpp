/*
 * Turns a story.json into a StoryFolder and back. Read loads the text through FolderFiles under a
 * size limit, parses it under a depth limit, then checks key after key and throws at the first
 * problem, so a story it returns has passed all of these checks. ToJson writes the same keys from
 * the fields as they stand and checks nothing.
 */
#include "uploading/StoryFolder.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cctype>

#include "platform/docstore/DocumentPath.h"
#include "uploading/BoundedJson.h"
#include "uploading/FolderFiles.h"
#include "uploading/StoryIdentifier.h"

namespace kavlo {
namespace {

// The order must stay that of CoverShape: Read and ToJson use one index for both this list and
// `pictures`, and Picture() turns a shape into that index.
constexpr const char* kPictureKeys[] = {"portrait", "landscape", "icon"};
// A story.json is a page of keys; anything near this is not one.
constexpr int64_t kMaxStoryJsonBytes = 1 << 20;
// The format itself nests three deep (the object, the episode list, one episode); the rest is room
// for unknown keys, which Read ignores.
constexpr int kMaxStoryJsonDepth = 20;

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what) {
    throw StoryFolderError(file.string() + ": " + what);
}

std::string Text(const rapidjson::Value& object, const char* key, const std::filesystem::path& file,
                 bool required, const std::string& where = "") {
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd()) {
        if (required) Fail(file, where + "\"" + key + "\" is missing");
        return "";
    }
    if (!member->value.IsString()) Fail(file, where + "\"" + key + "\" must be a text");
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

// A path relative to the folder that stays inside it.
void CheckRelative(const std::string& path, const std::filesystem::path& file,
                   const std::string& what) {
    const std::filesystem::path p(path);
    if (path.empty() || p.is_absolute())
        Fail(file, what + " must be a path relative to the folder");
    // Whole parts are compared, by text alone: "a/../b.md" is refused though it would end up
    // inside, while "notes..md" passes. Symbolic links are not looked at here; FolderFiles deals
    // with them when a file is opened.
    for (const auto& part : p)
        if (part == "..") Fail(file, what + " \"" + path + "\" leaves the folder");
    if (path.find('\0') != std::string::npos) Fail(file, what + " holds a NUL character");
}

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char may hold for bytes outside
    // ASCII, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "en", "en-GB", "pt-BR", "sr-Latn": two or three letters, then parts of letters and digits.
bool IsLanguageTag(const std::string& tag) {
    if (tag.size() > 35) return false;
    size_t part = 0, length = 0;
    // Runs one step past the end so that the last part is closed by the same branch as a "-". For
    // "en-GB", part 0 closes at i = 2 with length 2 and part 1 at i = 5 with length 2. "e" fails
    // because its first part is too short, and "en-" because its last part is empty.
    for (size_t i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == '-') {
            if (part == 0 ? (length < 2 || length > 3) : (length < 1 || length > 8)) return false;
            ++part;
            length = 0;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(tag[i]);
        if (!(part == 0 ? std::isalpha(c) : std::isalnum(c))) return false;
        ++length;
    }
    return true;
}

}  // namespace

// Goes by the extension alone, in either case: "Part1.PDF" is a PDF, whatever the file holds.
bool StoryFolder::Episode::IsPdf() const {
    return Lower(std::filesystem::path(source).extension().string()) == ".pdf";
}

StoryFolder StoryFolder::Read(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "story.json";
    std::string text;
    {
        // Lives only in this block, so the folder's descriptor is closed before parsing starts.
        // Exists comes first to give a missing story.json its own message; other troubles are
        // reported by Read.
        const FolderFiles files(folder);
        if (!files.Exists("story.json"))
            Fail(file, "is missing: this is not a story folder (kavlo-publish new DIR makes one)");
        text = files.Read("story.json", kMaxStoryJsonBytes, "story.json's limit");
    }
    rapidjson::Document json;
    // The result is the reason the text was refused, or "" when `json` is filled.
    const std::string unreadable = ParseBoundedJson(text, kMaxStoryJsonDepth, json);
    if (!unreadable.empty()) Fail(file, unreadable);
    if (!json.IsObject()) Fail(file, "must hold one JSON object");

    StoryFolder story;
    story.root = folder;
    story.id = Text(json, "id", file, true);
    const std::string why = StoryIdProblem(story.id);
    if (!why.empty()) Fail(file, "\"id\" " + why);
    story.name = Text(json, "name", file, true);
    if (story.name.empty()) Fail(file, "\"name\" is empty");
    story.author = Text(json, "author", file, false);
    story.genre = Text(json, "genre", file, false);
    story.description = Text(json, "description", file, false);
    story.language = Text(json, "language", file, false);
    if (!story.language.empty() && !IsLanguageTag(story.language))
        Fail(file, "\"language\" must be a language tag such as \"en\", \"en-GB\" or \"de\"");

    const auto pictures = json.FindMember("pictures");
    if (pictures == json.MemberEnd() || !pictures->value.IsObject())
        Fail(file, "\"pictures\" must be an object with \"portrait\", \"landscape\" and \"icon\"");
    // All three pictures are required, and an empty path is refused by CheckRelative.
    for (int i = 0; i < 3; ++i) {
        story.pictures[i] = Text(pictures->value, kPictureKeys[i], file, true, "pictures: ");
        CheckRelative(story.pictures[i], file, std::string("the ") + kPictureKeys[i] + " picture");
    }

    const auto episodes = json.FindMember("episodes");
    if (episodes == json.MemberEnd() || !episodes->value.IsArray() || episodes->value.Empty())
        Fail(file, "\"episodes\" must be a list of at least one episode");
    int number = 0;
    for (const auto& entry : episodes->value.GetArray()) {
        // Counted before use, so messages number the episodes from 1, and an entry that is not an
        // object is numbered too.
        const std::string where = "episode " + std::to_string(++number) + ": ";
        if (!entry.IsObject()) Fail(file, where + "must be an object");
        Episode episode;
        episode.source = Text(entry, "source", file, true, where);
        CheckRelative(episode.source, file, where + "the source");
        episode.title = Text(entry, "title", file, false, where);
        // Needs `source` to be set already, as IsPdf looks at its extension. "ep2.pdf" without a
        // title is refused, while "ep2.md" may leave it out.
        if (episode.IsPdf() && episode.title.empty())
            Fail(file, where + "a PDF episode needs a \"title\"");
        const auto ad = entry.FindMember("ad");
        // Without the key the episode keeps its default, false. Text such as "true" is refused,
        // not converted.
        if (ad != entry.MemberEnd()) {
            if (!ad->value.IsBool()) Fail(file, where + "\"ad\" must be true or false");
            episode.ad = ad->value.GetBool();
        }
        story.episodes.push_back(std::move(episode));
    }
    return story;
}

std::string StoryFolder::ToJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    w.StartObject();
    // Passing the length keeps a value with a NUL in it whole; the writer does the escaping.
    auto pair = [&](const char* key, const std::string& value) {
        w.Key(key);
        w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    };
    pair("id", id);
    pair("name", name);
    pair("author", author);
    pair("genre", genre);
    pair("description", description);
    // Left out when empty, as a title is below; Read gives "" for a missing key, so nothing is
    // lost on the way back.
    if (!language.empty()) pair("language", language);
    w.Key("pictures");
    w.StartObject();
    for (int i = 0; i < 3; ++i) pair(kPictureKeys[i], pictures[i]);
    w.EndObject();
    w.Key("episodes");
    w.StartArray();
    for (const Episode& episode : episodes) {
        w.StartObject();
        if (!episode.title.empty()) pair("title", episode.title);
        pair("source", episode.source);
        w.Key("ad");
        w.Bool(episode.ad);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString()) + "\n";
}

}  // namespace kavlo
