#include "app/classes/ProfileChanges.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace kavlo {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(JsonWriter& w, const std::string& key) {
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

Timestamp TimeOf(const rapidjson::Value& seconds, const rapidjson::Value& nanos) {
    if (!seconds.IsInt64() || !nanos.IsInt() || nanos.GetInt() < 0 ||
        nanos.GetInt() >= 1'000'000'000)
        throw ConversionError("profile changes: a time is not [seconds, nanoseconds]");
    return Timestamp{seconds.GetInt64(), nanos.GetInt()};
}

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return nullptr;
    if (!it->value.IsObject())
        throw ConversionError(std::string("profile changes: \"") + name + "\" is not an object");
    return &it->value;
}

}  // namespace

Timestamp ProfileChanges::ReadTime(const std::string& storyId, Timestamp recordTime) const {
    auto it = readTimes.find(storyId);
    return it != readTimes.end() && it->second > recordTime ? it->second : recordTime;
}

void ProfileChanges::NoteRead(const std::string& storyId, Timestamp time) {
    Timestamp& kept = readTimes[storyId];
    if (time > kept) kept = time;
}

void ProfileChanges::NoteWish(const std::string& storyId, bool liked, Timestamp time) {
    WishChange& kept = wishlist[storyId];
    // A change made within the same clock tick as the one kept still counts as the later one.
    if (time <= kept.time) time = Timestamp{kept.time.seconds, kept.time.nanos + 1};
    if (time.nanos == 1'000'000'000) time = Timestamp{time.seconds + 1, 0};
    kept = WishChange{liked, time, true};
}

std::vector<std::string> ProfileChanges::Acknowledge(const ProfileChanges& written) {
    std::vector<std::string> acknowledged;
    for (const auto& [id, change] : written.wishlist) {
        auto it = wishlist.find(id);
        if (!change.pending || it == wishlist.end() || !it->second.pending) continue;
        if (it->second.liked != change.liked || it->second.time != change.time) continue;
        it->second.pending = false;
        acknowledged.push_back(id);
    }
    return acknowledged;
}

void ProfileChanges::MarkAllOnService() {
    for (auto& [id, change] : wishlist) change.pending = false;
}

void ProfileChanges::MarkAllPending(const std::vector<std::string>& liked) {
    for (auto& [id, change] : wishlist) change.pending = true;
    for (const auto& id : liked) {
        auto [it, added] = wishlist.emplace(id, WishChange{true, Timestamp{}, true});
        if (!added && !it->second.liked) it->second = WishChange{true, it->second.time, true};
    }
}

std::string ProfileChanges::ToJson(bool onService) const {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("readTimes");
    w.StartObject();
    for (const auto& [id, time] : readTimes) {
        Key(w, id);
        w.StartArray();
        w.Int64(time.seconds);
        w.Int(time.nanos);
        w.EndArray();
    }
    w.EndObject();
    w.Key("wishlist");
    w.StartObject();
    for (const auto& [id, change] : wishlist) {
        if (onService && !change.liked) continue;
        Key(w, id);
        w.StartArray();
        w.Bool(change.liked);
        w.Int64(change.time.seconds);
        w.Int(change.time.nanos);
        if (!onService) w.Bool(change.pending);
        w.EndArray();
    }
    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<ProfileChanges> ProfileChanges::FromJson(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError())
        throw ConversionError(std::string("profile changes: ") +
                              rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
                              std::to_string(doc.GetErrorOffset()));
    if (!doc.IsObject()) throw ConversionError("profile changes: not an object");
    ProfileChanges changes;
    if (const rapidjson::Value* reads = Member(doc, "readTimes")) {
        for (const auto& m : reads->GetObject()) {
            if (!m.value.IsArray() || m.value.Size() != 2)
                throw ConversionError("profile changes: a read time is not [seconds, nanoseconds]");
            changes.readTimes[std::string(m.name.GetString(), m.name.GetStringLength())] =
                TimeOf(m.value[0], m.value[1]);
        }
    }
    if (const rapidjson::Value* wishes = Member(doc, "wishlist")) {
        for (const auto& m : wishes->GetObject()) {
            const bool shaped =
                m.value.IsArray() &&
                (m.value.Size() == 3 || (m.value.Size() == 4 && m.value[3].IsBool())) &&
                m.value[0].IsBool();
            if (!shaped)
                throw ConversionError(
                    "profile changes: a wish-list change is not [liked, seconds, nanoseconds, "
                    "pending]");
            changes.wishlist[std::string(m.name.GetString(), m.name.GetStringLength())] =
                WishChange{m.value[0].GetBool(), TimeOf(m.value[1], m.value[2]),
                           m.value.Size() == 4 && m.value[3].GetBool()};
        }
    }
    return changes;
}

}  // namespace kavlo
