#include "app/classes/UserJson.h"

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/classes/User.h"
#include "app/classes/UserJsonReader.h"
#include "platform/log/Log.h"

namespace kavlo {

namespace {

// Writes the stored text of `value` into `buffer` (at least 32 bytes); returns its length.
size_t FormatFloat(float value, char* buffer) {
    // std::to_chars would write "nan" or "inf" here, which JSON does not allow.
    if (!std::isfinite(value)) {
        std::memcpy(buffer, "0.0", 3);
        return 3;
    }
    // The limit of 28 is ample for the shortest text of a float and leaves room in a 32-byte
    // buffer for the ".0" added below. No terminating zero is written, so callers must use the
    // returned length.
    char* end = std::to_chars(buffer, buffer + 28, value).ptr;
    // 2 comes out as "2" and becomes "2.0"; 100000 comes out as "1e+05" and stays, since ".0"
    // after an exponent would not be a number.
    if (!std::memchr(buffer, '.', end - buffer) && !std::memchr(buffer, 'e', end - buffer)) {
        *end++ = '.';
        *end++ = '0';
    }
    return static_cast<size_t>(end - buffer);
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(JsonWriter& w, const char* key) {
    w.Key(key, static_cast<rapidjson::SizeType>(std::strlen(key)));
}

void Text(JsonWriter& w, const std::string& text) {
    // The explicit length keeps a zero byte inside the text: it is escaped instead of ending the
    // string early.
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Writes the float; a value that is not finite is written as 0.0 and reported.
void Float(JsonWriter& w, float value, const Story& story, const Episode* episode) {
    // Only reports; the value is still written below, so one bad number does not stop the rest of
    // the profile from being stored.
    if (!std::isfinite(value))
        Log::Error(
            "The reader profile holds a progress that is not a finite number (story {0}, "
            "episode {1}); it is stored as 0.0",
            story.id, episode ? episode->id : "");
    char buffer[32];
    const size_t length = FormatFloat(value, buffer);
    // RawValue puts the prepared text in unchanged, where the writer's own Double would format the
    // widened value its own way. The type is needed for the writer's bookkeeping of commas and
    // colons.
    w.RawValue(buffer, length, rapidjson::kNumberType);
}

void EmptyObject(JsonWriter& w) {
    w.StartObject();
    w.EndObject();
}

// A float as a double with the same decimal value as its stored text.
double DocumentNumber(float value) {
    char buffer[32];
    const size_t length = FormatFloat(value, buffer);
    double number = 0;
    // Parsing the short text gives 0.1 for 0.1f, where a plain cast would carry the float's
    // rounding error along. A value that is not finite arrives as "0.0" and gives 0, with no error
    // line on this path.
    std::from_chars(buffer, buffer + length, number);
    return number;
}

}  // namespace

std::string UserJson::FloatText(float value) {
    char buffer[32];
    return std::string(buffer, FormatFloat(value, buffer));
}

std::string UserJson::Write(const User& user) {
    rapidjson::StringBuffer out;
    JsonWriter w(out);
    w.StartObject();
    Key(w, "name");
    Text(w, user.name);
    Key(w, "id");
    Text(w, user.id);
    Key(w, "email");
    Text(w, user.email);
    Key(w, "platform");
    Text(w, user.platform);
    Key(w, "token");
    Text(w, user.token);
    Key(w, "firstOpen");
    EmptyObject(w);
    Key(w, "lastOpen");
    EmptyObject(w);
    Key(w, "wishlish");
    w.StartArray();
    for (const auto& storyId : user.wishlish) Text(w, storyId);
    w.EndArray();
    Key(w, "stories");
    w.StartArray();
    for (const auto& story : user.stories) {
        w.StartObject();
        Key(w, "id");
        Text(w, story.id);
        Key(w, "progress");
        // No episode is passed for the story's own sum, so an error line shows an empty episode
        // id.
        Float(w, story.progress, story, nullptr);
        Key(w, "readTime");
        EmptyObject(w);
        Key(w, "episodes");
        w.StartArray();
        for (const auto& episode : story.episodes) {
            w.StartObject();
            Key(w, "id");
            Text(w, episode.id);
            Key(w, "progress");
            Float(w, episode.progress, story, &episode);
            Key(w, "currentPage");
            w.Int(episode.currentPage);
            Key(w, "totalPages");
            w.Int(episode.totalPages);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

std::optional<User> UserJson::Read(const std::string& text, const AppServices* device) {
    return UserJsonReader::Read(text, device);
}

DocumentMap UserJson::ToDocumentMap(const User& user) {
    // The lists are built first and moved into the map at the end, which avoids copying every
    // record again.
    ValueList wishlish;
    wishlish.reserve(user.wishlish.size());
    for (const auto& storyId : user.wishlish) wishlish.emplace_back(storyId);
    ValueList stories;
    stories.reserve(user.stories.size());
    for (const auto& story : user.stories) {
        ValueList episodes;
        episodes.reserve(story.episodes.size());
        for (const auto& episode : story.episodes)
            episodes.emplace_back(DocumentMap{{"id", episode.id},
                                              {"progress", DocumentNumber(episode.progress)},
                                              {"currentPage", episode.currentPage},
                                              {"totalPages", episode.totalPages}});
        stories.emplace_back(DocumentMap{{"id", story.id},
                                         {"progress", DocumentNumber(story.progress)},
                                         {"readTime", story.readTime},
                                         {"episodes", std::move(episodes)}});
    }
    // `changes` is in neither form; a new profile property has to be added here, in Write and in
    // the reader.
    return DocumentMap{{"name", user.name},
                       {"id", user.id},
                       {"email", user.email},
                       {"platform", user.platform},
                       {"token", user.token},
                       {"firstOpen", user.firstOpen},
                       {"lastOpen", user.lastOpen},
                       {"wishlish", std::move(wishlish)},
                       {"stories", std::move(stories)}};
}

}  // namespace kavlo
