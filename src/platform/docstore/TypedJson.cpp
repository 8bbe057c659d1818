#include "platform/docstore/TypedJson.h"

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/docstore/TimestampText.h"
#include "platform/log/Utf8.h"

namespace kavlo {

namespace {

constexpr const char* TimestampKey = "$timestamp";
constexpr const char* MapKey = "$map";

using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                 rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

void WriteAny(Writer& w, const Value& value, int depth);

void WriteText(Writer& w, const std::string& text, bool key) {
    const auto size = static_cast<rapidjson::SizeType>(text.size());
    const bool ok = key ? w.Key(text.data(), size) : w.String(text.data(), size);
    if (!ok) throw ConversionError("Cannot store text that is not UTF-8");
}

void WriteFields(Writer& w, const DocumentMap& map, int depth) {
    const auto& fields = map.Fields();
    const bool wrap = fields.size() == 1 &&
                      (fields.begin()->first == TimestampKey || fields.begin()->first == MapKey);
    if (wrap) {
        w.StartObject();
        w.Key(MapKey);
    }
    w.StartObject();
    for (const auto& [key, value] : fields) {
        WriteText(w, key, true);
        WriteAny(w, value, depth + 1);
    }
    w.EndObject();
    if (wrap) w.EndObject();
}

void WriteAny(Writer& w, const Value& value, int depth) {
    if (depth > TypedJson::MaxDepth)
        throw ConversionError(
            fmt::format("Cannot store values nested more than {} deep", TypedJson::MaxDepth));
    switch (value.kind()) {
        case Value::Kind::None:
            w.Null();
            return;
        case Value::Kind::Text:
            WriteText(w, value.AsText(), false);
            return;
        case Value::Kind::Boolean:
            w.Bool(value.AsBoolean());
            return;
        case Value::Kind::Integer:
            w.Int64(value.AsInteger());
            return;
        case Value::Kind::Double: {
            const double d = value.AsDouble();
            if (!std::isfinite(d))
                throw ConversionError("Cannot store a floating number that is not finite");
            char buffer[40];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 2, d);
            (void)ec;  // the buffer holds the longest shortest form of a double
            if (!std::memchr(buffer, '.', end - buffer) &&
                !std::memchr(buffer, 'e', end - buffer)) {
                *end++ = '.';
                *end++ = '0';
            }
            w.RawValue(buffer, end - buffer, rapidjson::kNumberType);
            return;
        }
        case Value::Kind::Timestamp: {
            const std::string text = TypedJson::FormatTimestamp(value.AsTimestamp());
            w.StartObject();
            w.Key(TimestampKey);
            w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
            w.EndObject();
            return;
        }
        case Value::Kind::List:
            w.StartArray();
            for (const auto& element : value.AsList()) WriteAny(w, element, depth + 1);
            w.EndArray();
            return;
        case Value::Kind::Map:
            WriteFields(w, value.AsMap(), depth);
            return;
    }
}

// Builds values straight from the reader's events (no DOM in between). One builder per thread
// is reused from document to document, so its stacks keep their room.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
  public:
    // `escapedCodes`: whether the text has \u escapes, the only way to text that is not UTF-8
    // once the reader has checked the raw bytes.
    void Reset(bool escapedCodes = true) {
        checkTexts_ = escapedCodes;
        frames_.clear();
        depth_ = 0;
        values_.clear();
        result_ = Value();
        error_.clear();
    }

    bool Null() { return Add(Value()); }
    bool Bool(bool b) { return Add(Value(b)); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (checkTexts_ && !IsUtf8({text, length})) return Fail("a text that is not UTF-8");
        return Add(Value(std::string(text, length)));
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const char* end = text + length;
        const bool floating = std::memchr(text, '.', length) || std::memchr(text, 'e', length) ||
                              std::memchr(text, 'E', length);
        if (floating) {
            double d = 0;
            auto [ptr, ec] = std::from_chars(text, end, d);
            if (ec != std::errc() || ptr != end || !std::isfinite(d))
                return Fail("floating number out of range: " + std::string(text, length));
            return Add(Value(d));
        }
        int64_t n = 0;
        auto [ptr, ec] = std::from_chars(text, end, n);
        if (ec != std::errc() || ptr != end)
            return Fail("whole number out of the 64-bit range: " + std::string(text, length));
        return Add(Value(n));
    }
    bool StartObject() { return Open(false); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (checkTexts_ && !IsUtf8({text, length})) return Fail("a key that is not UTF-8");
        Top().key.assign(text, length);
        return true;
    }
    // An object is read as what it stands for: {"$timestamp": text} a timestamp, {"$map": {...}}
    // the inner map taken literally, anything else a map. "Literally" matters one level down
    // only: the inner object was itself read as what it stands for, so when it was one of the
    // two special forms, its plain reading is kept aside in the parent (`literal`) until the
    // parent knows whether it is a wrapper.
    bool EndObject(rapidjson::SizeType) {
        Frame& frame = Top();
        auto& fields = frame.fields;
        const bool single = fields.size() == 1;
        const std::string* only = single ? &fields.begin()->first : nullptr;
        const bool wrapper =
            only && *only == MapKey && (frame.literal || fields.begin()->second.IsMap());
        if (!wrapper && !frame.pendingError.empty()) return Fail(frame.pendingError);

        Value plain;  // set when this object is one of the special forms
        Value result;
        std::string reason;
        if (wrapper) {
            result = frame.literal ? std::move(*frame.literal) : fields.begin()->second;
            plain = Value(DocumentMap(std::move(fields)));
        } else if (only && *only == TimestampKey) {
            const Value& inner = fields.begin()->second;
            std::optional<Timestamp> time;
            if (!inner.IsText())
                reason = "\"$timestamp\" needs a text";
            else if (!(time = TypedJson::ParseTimestamp(inner.AsText())))
                reason = "bad timestamp \"" + inner.AsText() + "\"";
            if (time) result = Value(*time);
            plain = Value(DocumentMap(std::move(fields)));
        } else {
            result = Value(DocumentMap(std::move(fields)));
        }
        Close();
        if (!reason.empty()) {
            // Fine inside a wrapper, where only the plain reading counts.
            if (!ParentAwaitsWrapper()) return Fail(reason);
            Top().pendingError = reason;
            result = plain;
        }
        if (!plain.IsNone() && ParentAwaitsWrapper()) Top().literal = std::move(plain);
        return Add(std::move(result));
    }
    bool StartArray() { return Open(true); }
    bool EndArray(rapidjson::SizeType) {
        const size_t start = Top().listStart;
        ValueList list(std::make_move_iterator(values_.begin() + start),
                       std::make_move_iterator(values_.end()));
        values_.resize(start);
        Close();
        return Add(Value(std::move(list)));
    }

    Value& result() { return result_; }
    const std::string& error() const { return error_; }

  private:
    struct Frame {
        bool isList = false;
        size_t listStart = 0;  // where this list's elements begin in values_
        ValueFields fields;
        std::string key;
        std::optional<Value> literal;  // the plain reading of the special object under "$map"
        std::string pendingError;      // what is wrong with that object unless this is a wrapper
    };

    // Frames stay constructed in frames_ (reused); depth_ counts the open ones.
    Frame& Top() { return frames_[depth_ - 1]; }

    bool ParentAwaitsWrapper() { return depth_ > 0 && !Top().isList && Top().key == MapKey; }

    bool Open(bool isList) {
        if (depth_ >= static_cast<size_t>(TypedJson::MaxDepth))
            return Fail(fmt::format("nested more than {} deep", TypedJson::MaxDepth));
        if (frames_.size() == depth_) frames_.emplace_back();
        Frame& frame = frames_[depth_++];
        frame.isList = isList;
        frame.listStart = values_.size();
        return true;
    }

    void Close() {
        Frame& frame = Top();
        frame.fields.clear();
        frame.literal.reset();
        frame.pendingError.clear();
        --depth_;
    }

    bool Add(Value value) {
        if (depth_ == 0) {
            result_ = std::move(value);
            return true;
        }
        Frame& top = Top();
        if (top.isList) {
            values_.push_back(std::move(value));
            return true;
        }
        auto& fields = top.fields;
        // Stored documents come with their keys in order, so the hint is right and costs one
        // comparison; a key already there leaves the size as it was.
        const size_t before = fields.size();
        auto at = fields.emplace_hint(fields.end(), std::move(top.key), std::move(value));
        if (fields.size() == before) return Fail("duplicate key \"" + at->first + "\"");
        return true;
    }

    bool Fail(std::string reason) {
        error_ = std::move(reason);
        return false;
    }

    bool checkTexts_ = true;
    std::vector<Frame> frames_;
    size_t depth_ = 0;
    std::vector<Value> values_;
    Value result_;
    std::string error_;
};

}  // namespace

std::string TypedJson::FormatTimestamp(const Timestamp& time) {
    if (time.nanos < 0 || time.nanos > 999'999'999)
        throw ConversionError(fmt::format("Timestamp nanoseconds out of range: {}", time.nanos));
    if (time.seconds < TimestampText::kMinSeconds || time.seconds > TimestampText::kMaxSeconds)
        throw ConversionError(
            fmt::format("Timestamp out of the years 1 to 9999: {} seconds", time.seconds));
    return TimestampText::Format(time, 9);
}

std::optional<Timestamp> TypedJson::ParseTimestamp(std::string_view text) {
    return TimestampText::Parse(text);
}

void TypedJson::Write(const DocumentMap& fields, std::string& out) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    WriteFields(writer, fields, 1);
    out.append(buffer.GetString(), buffer.GetSize());
}

std::string TypedJson::Write(const DocumentMap& fields) {
    std::string out;
    Write(fields, out);
    return out;
}

std::string TypedJson::WriteValue(const Value& value) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    WriteAny(writer, value, 0);
    return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {

// Whether every byte is below 0x80: such a text is UTF-8 as it stands. Eight bytes at a time.
bool AllAscii(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

template <unsigned Flags>
rapidjson::ParseResult ParseWith(char* text, Builder& builder) {
    thread_local rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
    rapidjson::InsituStringStream stream(text);
    return reader.Parse<Flags>(stream, builder);
}

// Reads `text` in place: the reader unescapes strings inside it, so no text is copied twice and
// the text is left garbled. The reader stops at the terminating NUL, hence the check for a NUL
// within.
Value ParseInPlace(std::string& text) {
    if (text.find('\0') != std::string::npos)
        throw ConversionError("Malformed typed JSON: a NUL character in the text");
    // Numbers come as their text (read exactly by from_chars). The recursion of the reader is
    // bounded by the builder, which refuses to open more than MaxDepth lists and maps. Only text
    // with bytes above 0x7F needs its UTF-8 checked by the reader; the builder checks every text
    // after unescaping when there are \u escapes, since one such as "\udc00" (a lone surrogate)
    // is ASCII itself.
    constexpr unsigned flags = rapidjson::kParseFullPrecisionFlag |
                               rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;
    thread_local Builder builder;
    builder.Reset(text.find("\\u") != std::string::npos);
    const auto outcome = AllAscii(text) ? ParseWith<flags>(text.data(), builder)
                                        : ParseWith<flags | rapidjson::kParseValidateEncodingFlag>(
                                              text.data(), builder);
    if (outcome.IsError()) {
        const std::string reason = outcome.Code() == rapidjson::kParseErrorTermination
                                       ? builder.error()
                                       : rapidjson::GetParseError_En(outcome.Code());
        builder.Reset();
        throw ConversionError(
            fmt::format("Malformed typed JSON at offset {}: {}", outcome.Offset(), reason));
    }
    Value result = std::move(builder.result());
    builder.Reset();
    return result;
}

DocumentMap MapOf(Value value) {
    if (!value.IsMap()) throw ConversionError("Malformed typed JSON: not a JSON object");
    return value.AsMap();
}

}  // namespace

Value TypedJson::ParseValue(std::string_view text) {
    thread_local std::string buffer;  // keeps its room from text to text
    buffer.assign(text);
    return ParseInPlace(buffer);
}

DocumentMap TypedJson::Parse(std::string_view text) { return MapOf(ParseValue(text)); }

DocumentMap TypedJson::ParseInto(std::string& text) { return MapOf(ParseInPlace(text)); }

}  // namespace kavlo
