/*
 * Converts push messages between JSON text and PushMessage. Parsing checks size, syntax, shape and
 * encoding in that order and stops at the first problem, leaving its reason in `why`, so a caller
 * gets a whole message or none. Formatting writes the same shape back and omits the notification
 * when it has no text.
 */
#include "platform/push/PushPayload.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/log/Utf8.h"

namespace kavlo {
namespace {

// A key from outside, fit for one log line: control characters become "?", long keys are cut.
std::string Quoted(const std::string& key) {
    // A key of 45 bytes shows its first 40 followed by "...", and a line break inside becomes "?",
    // so a sender cannot start a new log line. The cut counts bytes and may split a multi-byte
    // character.
    std::string text;
    for (char c : key.substr(0, 40)) text.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
    return "\"" + text + (key.size() > 40 ? "...\"" : "\"");
}

}  // namespace

std::optional<PushMessage> ParsePushPayload(std::string_view payload, std::string& why) {
    // Checked before parsing, so an oversized payload costs no parsing work or memory.
    if (payload.size() > MaxPushPayload) {
        why = "the payload has " + std::to_string(payload.size()) + " bytes, more than " +
              std::to_string(MaxPushPayload);
        return std::nullopt;
    }
    rapidjson::Document doc;
    // Iterative: a payload of nested brackets cannot exhaust the stack of the client's thread.
    doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
        payload.data(), payload.size());
    if (doc.HasParseError()) {
        why = std::string("the payload is not JSON (") +
              rapidjson::GetParseError_En(doc.GetParseError()) + ")";
        return std::nullopt;
    }
    if (!doc.IsObject()) {
        why = "the payload is not a JSON object";
        return std::nullopt;
    }
    auto from = doc.FindMember("from");
    if (from == doc.MemberEnd() || !from->value.IsString()) {
        why = "\"from\" is missing or not a text";
        return std::nullopt;
    }
    auto data = doc.FindMember("data");
    if (data == doc.MemberEnd() || !data->value.IsObject()) {
        why = "\"data\" is missing or not an object";
        return std::nullopt;
    }
    // The reader checks the bytes as they come; escapes ("\udc00") are checked once unescaped.
    if (!IsUtf8({from->value.GetString(), from->value.GetStringLength()})) {
        why = "\"from\" is not UTF-8";
        return std::nullopt;
    }
    PushMessage message;
    message.from.assign(from->value.GetString(), from->value.GetStringLength());
    // Strings are copied with their lengths because JSON text may hold an escaped zero character,
    // at which a plain C string would end.
    for (const auto& member : data->value.GetObject()) {
        std::string key(member.name.GetString(), member.name.GetStringLength());
        if (!member.value.IsString()) {
            why = "the data value of " + Quoted(key) + " is not a text";
            return std::nullopt;
        }
        if (!IsUtf8(key) || !IsUtf8({member.value.GetString(), member.value.GetStringLength()})) {
            why = "the data of " + Quoted(key) + " is not UTF-8";
            return std::nullopt;
        }
        // RapidJSON keeps repeated members, so duplicates surface here: for {"a":"1","a":"2"} the
        // second emplace adds nothing and the payload is refused, instead of one value winning
        // silently.
        const bool added =
            message.data
                .emplace(key, std::string(member.value.GetString(), member.value.GetStringLength()))
                .second;
        if (!added) {
            why = "the data key " + Quoted(key) + " is given twice";
            return std::nullopt;
        }
    }
    // Optional, unlike the two members above; but when present it must be well formed, or the
    // whole message is refused.
    if (auto notification = doc.FindMember("notification"); notification != doc.MemberEnd()) {
        if (!notification->value.IsObject()) {
            why = "\"notification\" is not an object";
            return std::nullopt;
        }
        // Pairs each member name with the field it fills. A missing one leaves its field empty, so
        // {"title":"Hi"} gives a title and an empty body, and {} equals no notification.
        for (auto [name, field] :
             {std::pair{"title", &message.title}, std::pair{"body", &message.body}}) {
            auto member = notification->value.FindMember(name);
            if (member == notification->value.MemberEnd()) continue;
            if (!member->value.IsString() ||
                !IsUtf8({member->value.GetString(), member->value.GetStringLength()})) {
                why = std::string("the notification's ") + name + " is not a UTF-8 text";
                return std::nullopt;
            }
            field->assign(member->value.GetString(), member->value.GetStringLength());
        }
    }
    return message;
}

// Returns nothing when a text is not valid UTF-8: the writer checks each string and reports false.
// The data keys come out in the map's sorted order, so equal messages give equal text.
std::optional<std::string> FormatPushPayload(const PushMessage& message) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>
        writer(buffer);
    auto text = [&](const std::string& s, bool key) {
        const auto size = static_cast<rapidjson::SizeType>(s.size());
        return key ? writer.Key(s.data(), size) : writer.String(s.data(), size);
    };
    bool ok = writer.StartObject() && writer.Key("from") && text(message.from, false) &&
              writer.Key("data") && writer.StartObject();
    // Once `ok` is false the && skips all further writing, so the first failure decides the result
    // and the partial buffer is discarded.
    for (const auto& [key, value] : message.data) ok = ok && text(key, true) && text(value, false);
    ok = ok && writer.EndObject();
    // Empty texts are left out, and parsing restores them as empty, so a message survives the
    // round trip: title "Hi" without a body becomes "notification":{"title":"Hi"}.
    if (!message.title.empty() || !message.body.empty()) {
        ok = ok && writer.Key("notification") && writer.StartObject();
        if (!message.title.empty()) ok = ok && writer.Key("title") && text(message.title, false);
        if (!message.body.empty()) ok = ok && writer.Key("body") && text(message.body, false);
        ok = ok && writer.EndObject();
    }
    ok = ok && writer.EndObject();
    if (!ok) return std::nullopt;
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace kavlo
