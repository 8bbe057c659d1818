/*
 * Records when stories were read and the latest on/off change per wish-list story and bookmark,
 * and converts them to and from JSON. Wish list and bookmarks share one shape and the same
 * helpers: Note stamps a change as pending, and AcknowledgeIn clears the flag once a written copy
 * matches it. MarkAllOnService and MarkAllPending reset the flags in bulk. ToJson has a local form
 * with pending flags and a service form without them, and FromJson reads both.
 */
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
    // Nanoseconds must lie in 0 to 999,999,999. Note relies on this range when it carries into the
    // seconds.
    if (!seconds.IsInt64() || !nanos.IsInt() || nanos.GetInt() < 0 ||
        nanos.GetInt() >= 1'000'000'000)
        throw ConversionError("profile changes: a time is not [seconds, nanoseconds]");
    return Timestamp{seconds.GetInt64(), nanos.GetInt()};
}

// An absent member gives null, which callers take as no entries; a member that is present but not
// an object, JSON null included, throws.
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
    // Only a later time replaces the kept one, so notes arriving out of order cannot move a read
    // time back.
    if (time > kept) kept = time;
}

void ProfileChanges::NoteWish(const std::string& storyId, bool liked, Timestamp time) {
    Note(wishlist, storyId, liked, time);
}

std::string ProfileChanges::BookmarkKey(const std::string& storyId, const std::string& episodeId,
                                        int page) {
    // Identifiers hold no "/" (they name documents under "stories/").
    return storyId + "/" + episodeId + "/" + std::to_string(page);
}

// An entry alone is not enough: a removal stays in the map with `liked` false.
bool ProfileChanges::HasBookmark(const std::string& key) const {
    auto it = bookmarks.find(key);
    return it != bookmarks.end() && it->second.liked;
}

void ProfileChanges::NoteBookmark(const std::string& key, bool on, Timestamp time) {
    Note(bookmarks, key, on, time);
}

void ProfileChanges::Note(std::map<std::string, WishChange>& changes, const std::string& key,
                          bool on, Timestamp time) {
    WishChange& kept = changes[key];
    // A change made within the same clock tick as the one kept still counts as the later one.
    if (time <= kept.time) time = Timestamp{kept.time.seconds, kept.time.nanos + 1};
    // Carries the extra nanosecond: a kept time of {10, 999999999} noted again at the same instant
    // becomes {11, 0}. Without the carry, TimeOf would reject the stored text. Times per key thus
    // always rise, even if the clock went back: {8, 0} after {10, 5} is kept as {10, 6}.
    if (time.nanos == 1'000'000'000) time = Timestamp{time.seconds + 1, 0};
    kept = WishChange{on, time, true};
}

// Covers the wish list alone; bookmarks stay pending until AcknowledgeBookmarks is called with the
// same written copy.
std::vector<std::string> ProfileChanges::Acknowledge(const ProfileChanges& written) {
    return AcknowledgeIn(wishlist, written.wishlist);
}

int ProfileChanges::AcknowledgeBookmarks(const ProfileChanges& written) {
    return static_cast<int>(AcknowledgeIn(bookmarks, written.bookmarks).size());
}

std::vector<std::string> ProfileChanges::AcknowledgeIn(
    std::map<std::string, WishChange>& kept, const std::map<std::string, WishChange>& written) {
    std::vector<std::string> acknowledged;
    for (const auto& [id, change] : written) {
        auto it = kept.find(id);
        if (!change.pending || it == kept.end() || !it->second.pending) continue;
        // Both value and time must match, so a change made while the write was under way stays
        // pending. If a like at second 10 was written and a removal at 12 followed, the removal
        // still has to be sent.
        if (it->second.liked != change.liked || it->second.time != change.time) continue;
        it->second.pending = false;
        acknowledged.push_back(id);
    }
    return acknowledged;
}

void ProfileChanges::MarkAllOnService() {
    for (auto& [id, change] : wishlist) change.pending = false;
    for (auto& [key, change] : bookmarks) change.pending = false;
}

void ProfileChanges::MarkAllPending(const std::vector<std::string>& liked) {
    for (auto& [key, change] : bookmarks) change.pending = true;
    for (auto& [id, change] : wishlist) change.pending = true;
    for (const auto& id : liked) {
        // emplace leaves an existing entry alone. A liked story without one gets a default time.
        auto [it, added] = wishlist.emplace(id, WishChange{true, Timestamp{}, true});
        // The list of liked stories wins over a recorded removal: the entry turns into a like but
        // keeps its time.
        if (!added && !it->second.liked) it->second = WishChange{true, it->second.time, true};
    }
}

namespace {

void WriteChanges(JsonWriter& w, const std::map<std::string, ProfileChanges::WishChange>& changes,
                  bool onService) {
    w.StartObject();
    for (const auto& [id, change] : changes) {
        // Only likes go into the service form, so a removal shows there as an absent key.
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
}

void ReadChanges(const rapidjson::Value& object,
                 std::map<std::string, ProfileChanges::WishChange>& changes, const char* what,
                 const char* flag) {
    for (const auto& m : object.GetObject()) {
        // The size is tested before the fourth item is read, because indexing past the end of a
        // RapidJSON array is an error. Both [true,10,5] and [true,10,5,true] pass; the first reads
        // as not pending.
        const bool shaped = m.value.IsArray() &&
                            (m.value.Size() == 3 || (m.value.Size() == 4 && m.value[3].IsBool())) &&
                            m.value[0].IsBool();
        if (!shaped)
            throw ConversionError(std::string("profile changes: a ") + what + " change is not [" +
                                  flag + ", seconds, nanoseconds, pending]");
        // Assignment lets the last of two equal keys win.
        changes[std::string(m.name.GetString(), m.name.GetStringLength())] =
            ProfileChanges::WishChange{m.value[0].GetBool(), TimeOf(m.value[1], m.value[2]),
                                       m.value.Size() == 4 && m.value[3].GetBool()};
    }
}

}  // namespace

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
    WriteChanges(w, wishlist, onService);
    // Tests the map, not what will be written: in the service form, a map holding only removals
    // still gives an empty "bookmarks" object.
    if (!bookmarks.empty()) {
        w.Key("bookmarks");
        WriteChanges(w, bookmarks, onService);
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<ProfileChanges> ProfileChanges::FromJson(const std::string& text) {
    // Blank text means nothing was stored and gives no value, whereas "{}" gives an empty
    // ProfileChanges.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError())
        throw ConversionError(std::string("profile changes: ") +
                              rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
                              std::to_string(doc.GetErrorOffset()));
    if (!doc.IsObject()) throw ConversionError("profile changes: not an object");
    // Filled locally and returned only when every part has been read, so a throw midway hands the
    // caller no partial result.
    ProfileChanges changes;
    if (const rapidjson::Value* reads = Member(doc, "readTimes")) {
        for (const auto& m : reads->GetObject()) {
            if (!m.value.IsArray() || m.value.Size() != 2)
                throw ConversionError("profile changes: a read time is not [seconds, nanoseconds]");
            changes.readTimes[std::string(m.name.GetString(), m.name.GetStringLength())] =
                TimeOf(m.value[0], m.value[1]);
        }
    }
    if (const rapidjson::Value* wishes = Member(doc, "wishlist"))
        ReadChanges(*wishes, changes.wishlist, "wish-list", "liked");
    if (const rapidjson::Value* marks = Member(doc, "bookmarks"))
        ReadChanges(*marks, changes.bookmarks, "bookmark", "set");
    return changes;
}

}  // namespace kavlo
