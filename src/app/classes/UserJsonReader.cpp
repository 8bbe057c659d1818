/*
 * Reads stored JSON into a profile in one pass, without building a document tree in between. Read
 * checks the text, then lets rapidjson send its events to a Handler, which keeps one frame per
 * open array or object and uses the innermost frame to decide where each value goes. Scalars go to
 * Value directly; an array or object goes through Open, which asks Value for the role of its
 * content, and later through Close. A handler method that returns false stops the parser, and Read
 * then turns the kept fault, the depth or the parser's own error into a ConversionError.
 */
#include "app/classes/UserJsonReader.h"

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <vector>

#include "app/classes/User.h"
#include "platform/docstore/Value.h"

namespace kavlo {

namespace {

enum class Kind { Null, Boolean, Number, String, Array, Object };

// The names carry their article because they are put straight into the fault sentences.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return "a boolean";
        case Kind::Number:
            return "a number";
        case Kind::String:
            return "a string";
        case Kind::Array:
            return "an array";
        case Kind::Object:
            return "an object";
    }
    return "a value";
}

// The reader's events, applied to the profile as they come. A frame for each open array or
// object says what its values become; a fault is kept and the reading stopped.
class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
  public:
    explicit Handler(User& user) : user_(user) {}

    bool Null() { return Value(Kind::Null, {}); }
    // The value itself is dropped, since no property of the profile is a boolean: a known property
    // raises a fault and an unknown one is skipped.
    bool Bool(bool) { return Value(Kind::Boolean, {}); }
    // Numbers arrive as their original digits because Read parses with kParseNumbersAsStringsFlag.
    // Each is then converted once, straight to the type of its field, without a detour through
    // double. The characters last only for this call.
    bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
        return Value(Kind::Number, std::string_view(str, length));
    }
    bool String(const char* str, rapidjson::SizeType length, bool) {
        return Value(Kind::String, std::string_view(str, length));
    }
    bool Key(const char* str, rapidjson::SizeType length, bool) {
        // A key comes only inside an open object, so a frame exists. The key stays until the next
        // one and tells Value which member the following value belongs to.
        frames_.back().key.assign(str, length);
        return true;
    }
    bool StartObject() { return Open(Kind::Object); }
    bool StartArray() { return Open(Kind::Array); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    bool tooDeep() const { return depth_ >= UserJsonReader::MaxDepth; }
    const std::string& fault() const { return fault_; }
    // What the whole text is when it is not an object (null: none; anything else a fault).
    std::optional<Kind> topKind;

  private:
    // What an open array or object stands for. Scalars need no role; they are assigned through the
    // role of the frame around them.
    enum class Role {
        User,      // the profile's own object
        Wishlist,  // "wishlish": texts
        Stories,   // "stories": story objects
        Story,
        Episodes,  // a story's "episodes": episode objects
        Episode,
        Skipped,  // a value the profile does not keep (unknown, or the content of a time)
    };
    struct Frame {
        Role role;
        std::string key;   // objects: the member being read
        size_t index = 0;  // arrays: the element being read
    };

    // Where the value being read is, as "stories[3].episodes[2].progress".
    std::string Where() const {
        // Frames are joined from the outside in: User with key "stories", Stories at 3, Story with
        // key "progress" give "stories[3].progress". An index is raised only after its element is
        // complete, so it names the element being read.
        std::string where;
        for (const Frame& frame : frames_) {
            if (frame.role == Role::Skipped) break;
            if (frame.role == Role::User)
                where += frame.key;
            else if (frame.role == Role::Story || frame.role == Role::Episode)
                where += "." + frame.key;
            else
                where += fmt::format("[{0}]", frame.index);
        }
        return where;
    }

    // Returns false so that callers can pass it on as their own result, which stops the parser. A
    // number as the first story's id gives "has a number at stories[0].id where a string belongs".
    bool Wrong(const char* expected, Kind kind) {
        fault_ = fmt::format("The reader profile has {0} at {1} where {2} belongs", KindName(kind),
                             Where(), expected);
        return false;
    }

    bool ReadText(std::string& into, Kind kind, std::string_view text) {
        // Null overwrites as well: "platform":null leaves an empty text, not the device's platform
        // set at construction.
        if (kind == Kind::Null) {
            into.clear();
            return true;
        }
        if (kind != Kind::String) return Wrong("a string", kind);
        into.assign(text);
        return true;
    }
    bool ReadFloat(float& into, Kind kind, std::string_view text) {
        if (kind != Kind::Number) return Wrong("a number", kind);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), into);
        // The whole number must be used up and fit: 1e39 exceeds the largest float and ends as a
        // fault, not as infinity.
        if (result.ec == std::errc() && result.ptr == text.data() + text.size() &&
            std::isfinite(into))
            return true;
        fault_ = fmt::format("The reader profile's number {0} at {1} is beyond single precision",
                             text, Where());
        return false;
    }
    bool ReadInt(int32_t& into, Kind kind, std::string_view text) {
        if (kind != Kind::Number) return Wrong("a whole number", kind);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), into);
        // For "4.0" the conversion stops at the point, and the unread rest makes it a fault;
        // 3000000000 fails because it does not fit in 32 bits.
        if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return true;
        fault_ = fmt::format("The reader profile's number {0} at {1} is not a 32-bit whole number",
                             text, Where());
        return false;
    }

    // A scalar value, or the start of an array or object (`kind`), at the current place. For
    // the start of one, sets `opens` to what its content is.
    bool Value(Kind kind, std::string_view text, Role* opens = nullptr) {
        // No open frame means this is the top value. A wrong kind is not refused here: its content
        // is skipped and Read reports it from topKind once the parse is through.
        if (frames_.empty()) {
            topKind = kind;
            if (kind == Kind::Object && opens) *opens = Role::User;
            if (kind != Kind::Object && opens) *opens = Role::Skipped;
            return true;
        }
        // The reference holds throughout this call, because Open adds the new frame only after
        // Value has returned.
        Frame& frame = frames_.back();
        const auto time = [&](Timestamp& into) {
            // Once this test has passed, the call came from Open, the one source of the object
            // kind, so `opens` is set and can be written without a check.
            if (kind != Kind::Object) return Wrong("an object", kind);
            into = Timestamp{};
            *opens = Role::Skipped;
            return true;
        };
        // An array (null: an empty one) whose elements have `role`; the list starts empty.
        const auto list = [&](auto& into, Role role) {
            if (kind != Kind::Null && kind != Kind::Array) return Wrong("an array", kind);
            // Clearing makes a repeated property replace the earlier list instead of adding to it.
            // For null this is all that happens, as no frame is opened.
            into.clear();
            if (opens) *opens = role;
            return true;
        };
        switch (frame.role) {
            case Role::Skipped:
                // Whatever opens inside skipped content is skipped too, so names such as "id" in
                // there never reach the profile.
                if (opens) *opens = Role::Skipped;
                return true;
            case Role::User: {
                const std::string& key = frame.key;
                if (key == "name") return ReadText(user_.name, kind, text);
                if (key == "id") return ReadText(user_.id, kind, text);
                if (key == "email") return ReadText(user_.email, kind, text);
                if (key == "platform") return ReadText(user_.platform, kind, text);
                if (key == "token") return ReadText(user_.token, kind, text);
                if (key == "firstOpen") return time(user_.firstOpen);
                if (key == "lastOpen") return time(user_.lastOpen);
                if (key == "wishlish") return list(user_.wishlish, Role::Wishlist);
                if (key == "stories") return list(user_.stories, Role::Stories);
                break;
            }
            case Role::Wishlist:
                if (kind != Kind::String) return Wrong("a string", kind);
                user_.wishlish.emplace_back(text);
                // Texts are counted here because they open no frame; story and episode objects are
                // counted in Close.
                ++frame.index;
                return true;
            case Role::Stories:
                if (kind != Kind::Object) return Wrong("an object", kind);
                // The record is added before its members arrive, and back() finds it for each of
                // them until the next story starts.
                user_.stories.emplace_back();
                *opens = Role::Story;
                return true;
            case Role::Story: {
                Story& story = user_.stories.back();
                const std::string& key = frame.key;
                if (key == "id") return ReadText(story.id, kind, text);
                if (key == "progress") return ReadFloat(story.progress, kind, text);
                if (key == "readTime") return time(story.readTime);
                if (key == "episodes") {
                    if (!list(story.episodes, Role::Episodes)) return false;
                    // Stories mostly have as many episodes as the one before.
                    const size_t count = user_.stories.size();
                    // The current story is already in the list, so the one before is at count - 2:
                    // with three stories, index 1.
                    if (count > 1) story.episodes.reserve(user_.stories[count - 2].episodes.size());
                    return true;
                }
                break;
            }
            case Role::Episodes:
                if (kind != Kind::Object) return Wrong("an object", kind);
                user_.stories.back().episodes.emplace_back();
                *opens = Role::Episode;
                return true;
            case Role::Episode: {
                Episode& episode = user_.stories.back().episodes.back();
                const std::string& key = frame.key;
                if (key == "id") return ReadText(episode.id, kind, text);
                if (key == "progress") return ReadFloat(episode.progress, kind, text);
                if (key == "currentPage") return ReadInt(episode.currentPage, kind, text);
                if (key == "totalPages") return ReadInt(episode.totalPages, kind, text);
                break;
            }
        }
        if (opens) *opens = Role::Skipped;  // a property the profile does not keep
        return true;
    }

    bool Open(Kind kind) {
        // Leaves the fault empty, so Read can tell this stop from a wrong value.
        if (depth_ >= UserJsonReader::MaxDepth) return false;
        Role role = Role::Skipped;
        // Value must run while the enclosing frame is still the last one, since that frame's role
        // and key decide what the new one holds.
        if (!Value(kind, {}, &role)) return false;
        ++depth_;
        frames_.push_back(Frame{role, {}, 0});
        return true;
    }

    bool Close() {
        --depth_;
        // Uncovers the enclosing frame, whose index now moves on to the next element.
        frames_.pop_back();
        // The element just read was one of its array's.
        if (!frames_.empty() && frames_.back().role != Role::Skipped) ++frames_.back().index;
        return true;
    }

    // Belongs to Read and is filled as events arrive, so after a fault it holds part of a profile;
    // Read throws then and does not return it.
    User& user_;
    std::vector<Frame> frames_;
    size_t depth_ = 0;
    std::string fault_;
};

}  // namespace

std::optional<User> UserJsonReader::Read(const std::string& text, const AppServices* device) {
    bool blank = true;
    // The four characters are JSON's white space; an empty text leaves `blank` true.
    for (char c : text) blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (blank) return std::nullopt;
    // The reader stops at a zero byte; what follows it would be silently dropped.
    if (text.find('\0') != std::string::npos)
        throw ConversionError("The reader profile is not valid JSON: it holds a zero byte");
    // Built with its construction values first, so properties absent from the text keep them.
    User user(device);
    Handler handler(user);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    // Iterative parsing: a deeply nested text cannot exhaust the stack.
    const auto result =
        reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(
            stream, handler);
    // The order matters: a stop by the handler also shows up as a parse error, so the specific
    // reasons are looked at before the parser's general one.
    if (!handler.fault().empty()) throw ConversionError(handler.fault());
    if (result.IsError() && handler.tooDeep())
        throw ConversionError(
            fmt::format("The reader profile nests deeper than {0} levels", MaxDepth));
    if (result.IsError())
        throw ConversionError(fmt::format("The reader profile is not valid JSON: {0} (at byte {1})",
                                          rapidjson::GetParseError_En(result.Code()),
                                          result.Offset()));
    // A parse without error has delivered a top value, so topKind is set from here on and can be
    // named in the message below.
    if (handler.topKind == Kind::Null) return std::nullopt;
    if (handler.topKind != Kind::Object)
        throw ConversionError(
            fmt::format("The reader profile has {0} at the top where an object "
                        "belongs",
                        KindName(*handler.topKind)));
    return user;
}

}  // namespace kavlo
