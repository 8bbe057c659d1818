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
#include "platform/log/Log.h"

namespace kavlo {

namespace {

// Writes the stored text of `value` into `buffer` (at least 32 bytes); returns its length.
size_t FormatFloat(float value, char* buffer) {
    if (!std::isfinite(value)) {
        std::memcpy(buffer, "0.0", 3);
        return 3;
    }
    char* end = std::to_chars(buffer, buffer + 28, value).ptr;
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
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Writes the float; a value that is not finite is written as 0.0 and reported.
void Float(JsonWriter& w, float value, const Story& story, const Episode* episode) {
    if (!std::isfinite(value))
        Log::Error(
            "The reader profile holds a progress that is not a finite number (story {0}, "
            "episode {1}); it is stored as 0.0",
            story.id, episode ? episode->id : "");
    char buffer[32];
    const size_t length = FormatFloat(value, buffer);
    w.RawValue(buffer, length, rapidjson::kNumberType);
}

void EmptyObject(JsonWriter& w) {
    w.StartObject();
    w.EndObject();
}

// A parsed JSON value. Numbers keep their text so that floats are read straight into single
// precision (going through a double first can round differently) and integers are checked
// exactly.
struct Member;
struct Node {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;  // a string's content or a number's digits
    std::vector<Node> items;
    // A struct of its own, not a std::pair: a pair may not hold the still incomplete Node.
    std::vector<Member> members;
};
struct Member {
    std::string key;
    Node value;
};

const char* KindName(Node::Kind kind) {
    switch (kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Boolean:
            return "a boolean";
        case Node::Kind::Number:
            return "a number";
        case Node::Kind::String:
            return "a string";
        case Node::Kind::Array:
            return "an array";
        case Node::Kind::Object:
            return "an object";
    }
    return "a value";
}

// Builds a Node tree from the reader's events.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
  public:
    bool Null() { return Add(Node{}); }
    bool Bool(bool) { return Add(Node{Node::Kind::Boolean, {}, {}, {}}); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
        return Add(Node{Node::Kind::Number, std::string(str, length), {}, {}});
    }
    bool String(const char* str, rapidjson::SizeType length, bool) {
        return Add(Node{Node::Kind::String, std::string(str, length), {}, {}});
    }
    bool StartObject() {
        if (open_.size() >= kMaxDepth) return false;
        open_.push_back(Frame{Node{Node::Kind::Object, {}, {}, {}}, {}});
        return true;
    }
    bool Key(const char* str, rapidjson::SizeType length, bool) {
        open_.back().key.assign(str, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() {
        if (open_.size() >= kMaxDepth) return false;
        open_.push_back(Frame{Node{Node::Kind::Array, {}, {}, {}}, {}});
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    // Nesting the reader accepts (a profile itself nests 5 deep). Deeper texts are refused rather
    // than built, so that neither building nor freeing the tree can exhaust the stack.
    static constexpr size_t kMaxDepth = 512;

    Node root;
    bool tooDeep() const { return open_.size() >= kMaxDepth; }

  private:
    struct Frame {
        Node node;
        std::string key;
    };

    bool Add(Node node) {
        if (open_.empty()) {
            root = std::move(node);
            return true;
        }
        Frame& parent = open_.back();
        if (parent.node.kind == Node::Kind::Object)
            parent.node.members.push_back(Member{parent.key, std::move(node)});
        else
            parent.node.items.push_back(std::move(node));
        return true;
    }
    bool Close() {
        Node node = std::move(open_.back().node);
        open_.pop_back();
        return Add(std::move(node));
    }

    std::vector<Frame> open_;
};

[[noreturn]] void Wrong(const std::string& where, const char* expected, const Node& node) {
    throw ConversionError(fmt::format("The reader profile has {0} at {1} where {2} belongs",
                                      KindName(node.kind), where, expected));
}

std::string ReadText(const Node& node, const std::string& where) {
    if (node.kind == Node::Kind::Null) return "";
    if (node.kind != Node::Kind::String) Wrong(where, "a string", node);
    return node.text;
}

float ReadFloat(const Node& node, const std::string& where) {
    if (node.kind != Node::Kind::Number) Wrong(where, "a number", node);
    float value = 0;
    const char* begin = node.text.data();
    const char* end = begin + node.text.size();
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        throw ConversionError(fmt::format(
            "The reader profile's number {0} at {1} is beyond single precision", node.text, where));
    return value;
}

int32_t ReadInt(const Node& node, const std::string& where) {
    if (node.kind != Node::Kind::Number) Wrong(where, "a whole number", node);
    int32_t value = 0;
    const char* begin = node.text.data();
    const char* end = begin + node.text.size();
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end)
        throw ConversionError(
            fmt::format("The reader profile's number {0} at {1} is not a 32-bit whole number",
                        node.text, where));
    return value;
}

Timestamp ReadTime(const Node& node, const std::string& where) {
    if (node.kind != Node::Kind::Object) Wrong(where, "an object", node);
    return Timestamp{};
}

const std::vector<Node>& ReadArray(const Node& node, const std::string& where) {
    static const std::vector<Node> none;
    if (node.kind == Node::Kind::Null) return none;
    if (node.kind != Node::Kind::Array) Wrong(where, "an array", node);
    return node.items;
}

const Node& RequireObject(const Node& node, const std::string& where) {
    if (node.kind != Node::Kind::Object) Wrong(where, "an object", node);
    return node;
}

Episode ReadEpisode(const Node& node, const std::string& where) {
    Episode episode;
    for (const auto& [key, value] : RequireObject(node, where).members) {
        const std::string at = where + "." + key;
        if (key == "id")
            episode.id = ReadText(value, at);
        else if (key == "progress")
            episode.progress = ReadFloat(value, at);
        else if (key == "currentPage")
            episode.currentPage = ReadInt(value, at);
        else if (key == "totalPages")
            episode.totalPages = ReadInt(value, at);
    }
    return episode;
}

Story ReadStory(const Node& node, const std::string& where) {
    Story story;
    for (const auto& [key, value] : RequireObject(node, where).members) {
        const std::string at = where + "." + key;
        if (key == "id")
            story.id = ReadText(value, at);
        else if (key == "progress")
            story.progress = ReadFloat(value, at);
        else if (key == "readTime")
            story.readTime = ReadTime(value, at);
        else if (key == "episodes") {
            const auto& items = ReadArray(value, at);
            story.episodes.clear();
            story.episodes.reserve(items.size());
            for (size_t i = 0; i < items.size(); ++i)
                story.episodes.push_back(ReadEpisode(items[i], fmt::format("{0}[{1}]", at, i)));
        }
    }
    return story;
}

// A float as a double with the same decimal value as its stored text.
double DocumentNumber(float value) {
    char buffer[32];
    const size_t length = FormatFloat(value, buffer);
    double number = 0;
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
    bool blank = true;
    for (char c : text) blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (blank) return std::nullopt;
    // The reader stops at a zero byte; what follows it would be silently dropped.
    if (text.find('\0') != std::string::npos)
        throw ConversionError("The reader profile is not valid JSON: it holds a zero byte");
    TreeBuilder builder;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    // Iterative parsing: a deeply nested text cannot exhaust the stack.
    const auto result =
        reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(
            stream, builder);
    if (result.IsError() && builder.tooDeep())
        throw ConversionError(
            fmt::format("The reader profile nests deeper than {0} levels", TreeBuilder::kMaxDepth));
    if (result.IsError())
        throw ConversionError(fmt::format("The reader profile is not valid JSON: {0} (at byte {1})",
                                          rapidjson::GetParseError_En(result.Code()),
                                          result.Offset()));
    const Node& root = builder.root;
    if (root.kind == Node::Kind::Null) return std::nullopt;
    if (root.kind != Node::Kind::Object) Wrong("the top", "an object", root);

    User user(device);
    for (const auto& [key, value] : root.members) {
        if (key == "name")
            user.name = ReadText(value, key);
        else if (key == "id")
            user.id = ReadText(value, key);
        else if (key == "email")
            user.email = ReadText(value, key);
        else if (key == "platform")
            user.platform = ReadText(value, key);
        else if (key == "token")
            user.token = ReadText(value, key);
        else if (key == "firstOpen")
            user.firstOpen = ReadTime(value, key);
        else if (key == "lastOpen")
            user.lastOpen = ReadTime(value, key);
        else if (key == "wishlish") {
            const auto& items = ReadArray(value, key);
            user.wishlish.clear();
            for (size_t i = 0; i < items.size(); ++i) {
                if (items[i].kind != Node::Kind::String)
                    Wrong(fmt::format("wishlish[{0}]", i), "a string", items[i]);
                user.wishlish.push_back(items[i].text);
            }
        } else if (key == "stories") {
            const auto& items = ReadArray(value, key);
            user.stories.clear();
            user.stories.reserve(items.size());
            for (size_t i = 0; i < items.size(); ++i)
                user.stories.push_back(ReadStory(items[i], fmt::format("stories[{0}]", i)));
        }
    }
    return user;
}

DocumentMap UserJson::ToDocumentMap(const User& user) {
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
