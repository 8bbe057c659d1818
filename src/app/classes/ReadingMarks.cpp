/*
 * Keeps the reader's marks and works out what two copies of them come to, and turns them into JSON
 * and back. Add and Remove record local work as pending entries and removal markers; Merge starts
 * from the service's marks and lays the local pending work over them, and Acknowledge clears what
 * a finished write carried. The number inside each id ties these together: NextId counts it up,
 * Origin reads it back, and Merge compares it with the reached numbers to tell a mark the service
 * never had from one removed elsewhere. ToJson writes a stored form with the pending state and a
 * service form without it, and FromJson reads both.
 */
#include "app/classes/ReadingMarks.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <stdexcept>

#include "platform/docstore/Value.h"

namespace kavlo {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along, so text holding a null character is written whole.
void String(JsonWriter& w, const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Writes the members only: ToJson opens and closes the object around this call, so it can append
// "pending" in the stored form.
void WriteMark(JsonWriter& w, const ReadingMark& mark) {
    String(w, "id", mark.id);
    w.Key("kind");
    w.String(mark.kind == ReadingMark::Kind::Highlight ? "highlight" : "bookmark");
    String(w, "story", mark.storyId);
    String(w, "episode", mark.episodeId);
    w.Key("page");
    w.Int(mark.page);
    // A bookmark ends here, which is why ReadMark treats text, quads and note as optional.
    if (mark.kind != ReadingMark::Kind::Highlight) return;
    String(w, "text", mark.text);
    w.Key("quads");
    w.StartArray();
    for (const auto& quad : mark.quads) {
        w.StartArray();
        for (float v : quad) w.Double(v);
        w.EndArray();
    }
    w.EndArray();
    String(w, "note", mark.note);
}

// Callers rely on this not returning: after a failed check the next line reads the value as if the
// check had held.
[[noreturn]] void Bad(const std::string& what) { throw ConversionError("reading marks: " + what); }

// A missing optional member reads as empty text, but one that is present with another type is an
// error even when optional.
std::string StringOf(const rapidjson::Value& object, const char* key, bool required) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd()) {
        if (required) Bad(std::string("a mark has no \"") + key + "\"");
        return {};
    }
    if (!it->value.IsString()) Bad(std::string("a mark's \"") + key + "\" is not text");
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Checks each member before reading it and raises ConversionError at the first that does not fit,
// so no half-read mark comes out.
ReadingMark ReadMark(const rapidjson::Value& v) {
    if (!v.IsObject()) Bad("a mark is not an object");
    ReadingMark mark;
    mark.id = StringOf(v, "id", true);
    const std::string kind = StringOf(v, "kind", true);
    if (kind == "highlight")
        mark.kind = ReadingMark::Kind::Highlight;
    else if (kind != "bookmark")
        Bad("a mark's kind is \"" + kind + "\"");
    mark.storyId = StringOf(v, "story", true);
    mark.episodeId = StringOf(v, "episode", true);
    auto page = v.FindMember("page");
    // IsInt takes whole numbers in the 32-bit range only: -1, 3.0 and 3000000000 are all refused.
    if (page == v.MemberEnd() || !page->value.IsInt() || page->value.GetInt() < 0)
        Bad("a mark's page is not a page index");
    mark.page = page->value.GetInt();
    // The same demands as Add makes, so a mark that is read in meets the rules of one made here.
    if (mark.id.empty() || mark.storyId.empty() || mark.episodeId.empty())
        Bad("a mark has an empty id, story or episode");
    mark.text = StringOf(v, "text", false);
    mark.note = StringOf(v, "note", false);
    auto quads = v.FindMember("quads");
    if (quads != v.MemberEnd()) {
        if (!quads->value.IsArray()) Bad("a mark's quads are not a list");
        for (const auto& q : quads->value.GetArray()) {
            if (!q.IsArray() || q.Size() != 8) Bad("a quad is not eight numbers");
            ReadingMark::Quad quad{};
            for (rapidjson::SizeType i = 0; i < 8; ++i) {
                if (!q[i].IsNumber()) Bad("a quad is not eight numbers");
                quad[i] = static_cast<float>(q[i].GetDouble());
            }
            mark.quads.push_back(quad);
        }
    }
    return mark;
}

// The device tag and number of an id made by NextId; none for another id.
std::optional<std::pair<std::string, int64_t>> Origin(const std::string& id) {
    // The last dash separates the number, so a tag may hold dashes itself: "a-b-7" gives "a-b" and
    // 7, while "-7" and "a-" give none.
    const size_t dash = id.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == id.size()) return std::nullopt;
    int64_t n = 0;
    for (size_t i = dash + 1; i < id.size(); ++i) {
        // The limit is tested before the multiplication: with n at most (INT64_MAX - 9) / 10, n *
        // 10 + 9 still fits.
        if (id[i] < '0' || id[i] > '9' || n > (INT64_MAX - 9) / 10) return std::nullopt;
        n = n * 10 + (id[i] - '0');
    }
    return std::make_pair(id.substr(0, dash), n);
}

}  // namespace

// With the tag "ab" and next_ at 1 this gives "ab-1" and leaves next_ at 2. A number is spent once
// handed out, whether or not a mark is added with it. Without a tag the id would be "-1", which
// Origin cannot read, hence the exception.
std::string ReadingMarks::NextId() {
    if (device_.empty()) throw std::logic_error("the marks have no device tag");
    return device_ + "-" + std::to_string(next_++);
}

// Raises the kept numbers by the marks present: reached_ {a: 5} with marks "a-3" and "b-2" gives
// {a: 5, b: 2}. The kept 5 matters because the mark that carried it may since have been removed.
// Ids that Origin cannot read add nothing.
std::map<std::string, int64_t> ReadingMarks::Reached() const {
    std::map<std::string, int64_t> reached = reached_;
    for (const auto& [id, entry] : entries_)
        if (auto origin = Origin(id)) {
            int64_t& n = reached[origin->first];
            n = std::max(n, origin->second);
        }
    return reached;
}

std::vector<ReadingMark> ReadingMarks::OfStory(const std::string& storyId,
                                               const std::vector<std::string>& episodeOrder) const {
    std::vector<ReadingMark> marks;
    for (const auto& [id, entry] : entries_)
        if (entry.mark.storyId == storyId) marks.push_back(entry.mark);
    // An episode missing from the list gets the list's length as its place, behind all listed
    // ones. With the order {e2, e1}, marks in e1, e2 and e9 get 1, 0 and 2.
    auto place = [&](const ReadingMark& m) {
        auto it = std::find(episodeOrder.begin(), episodeOrder.end(), m.episodeId);
        return static_cast<size_t>(it - episodeOrder.begin());
    };
    std::stable_sort(marks.begin(), marks.end(), [&](const ReadingMark& a, const ReadingMark& b) {
        const size_t pa = place(a), pb = place(b);
        if (pa != pb) return pa < pb;
        // Reached with different episodes only when both are unlisted and so share a place; their
        // ids then keep each episode's marks together.
        if (a.episodeId != b.episodeId) return a.episodeId < b.episodeId;
        if (a.page != b.page) return a.page < b.page;
        // Ids compare as text, so "t-10" comes before "t-9".
        return a.id < b.id;
    });
    return marks;
}

// The pointer leads into the map: it survives additions and other marks' removals, but not the
// removal of this mark or the replacement of the whole value.
const ReadingMark* ReadingMarks::Find(const std::string& id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second.mark;
}

void ReadingMarks::Add(ReadingMark mark) {
    if (mark.id.empty() || mark.storyId.empty() || mark.episodeId.empty() || mark.page < 0)
        throw std::invalid_argument("a mark needs an id, a story, an episode and a page index");
    // A removed id stays taken while its marker exists, since Merge would hold a new mark with
    // that id away.
    if (entries_.count(mark.id) || removals_.count(mark.id))
        throw std::invalid_argument("the mark id " + mark.id + " is already used");
    // The key is copied first because the arguments below may be evaluated in either order, and
    // one of them moves the mark away.
    std::string id = mark.id;
    entries_.emplace(std::move(id), Entry{std::move(mark), true});
}

// The marker is left even for a mark still pending, as a write holding it may have reached the
// service without an answer.
bool ReadingMarks::Remove(const std::string& id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    removals_.insert(id);
    return true;
}

// Neither input is changed. The tag and the next number come from the local copy, so NextId goes
// on counting where it was.
ReadingMarks ReadingMarks::Merge(const ReadingMarks& local, const ReadingMarks& remote) {
    ReadingMarks merged;
    merged.device_ = local.device_;
    merged.next_ = local.next_;
    merged.reached_ = local.reached_;
    // Reached() rather than the raw map, so marks in the service's copy count even where its
    // "reached" lists a lower number.
    const std::map<std::string, int64_t> reached = remote.Reached();
    for (const auto& [tag, n] : reached) merged.reached_[tag] = std::max(merged.reached_[tag], n);
    for (const auto& [id, entry] : remote.entries_) {
        if (local.removals_.count(id)) {
            merged.removals_.insert(id);  // still on the service: the removal is still to go
            continue;
        }
        merged.entries_.emplace(id, Entry{entry.mark, false});
    }
    // Removals the service's copy already agrees with are done; their markers go.
    for (const auto& [id, entry] : local.entries_) {
        // A local mark that is not pending and that the service lacks was removed elsewhere, so it
        // is left out. One that both hold is already in, no longer pending.
        if (!entry.pending || merged.entries_.count(id)) continue;
        // Say "a-3" is pending here and absent there. If the copy reached 3 for "a", a write
        // holding the mark went through and it was removed since, so it goes; if it reached 2, the
        // mark stays pending. An id without a readable number is kept.
        if (auto origin = Origin(id)) {
            auto seen = reached.find(origin->first);
            if (seen != reached.end() && seen->second >= origin->second) continue;
        }
        merged.entries_.emplace(id, entry);
    }
    return merged;
}

// `written` is the copy the write was made from, not the present state: marks added and removals
// made since are not in it and stay pending.
bool ReadingMarks::Acknowledge(const ReadingMarks& written) {
    bool changed = false;
    for (const auto& [id, entry] : written.entries_) {
        if (!entry.pending) continue;
        auto it = entries_.find(id);
        if (it == entries_.end() || !it->second.pending) continue;
        it->second.pending = false;
        changed = true;
    }
    // The erase stands left of the ||, so it runs for each id even when `changed` is already true.
    for (const auto& id : written.removals_) changed = removals_.erase(id) > 0 || changed;
    for (const auto& [tag, n] : written.Reached()) {
        int64_t& kept = reached_[tag];
        if (n > kept) kept = n, changed = true;
    }
    return changed;
}

void ReadingMarks::MarkAllPending() {
    for (auto& [id, entry] : entries_) entry.pending = true;
}

// The tag, the next number and the reached numbers stay as they are.
void ReadingMarks::MarkAllOnService() {
    for (auto& [id, entry] : entries_) entry.pending = false;
    removals_.clear();
}

std::string ReadingMarks::ToJson(bool onService) const {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    if (!onService) {
        String(w, "device", device_);
        w.Key("next");
        w.Int64(next_);
    }
    w.Key("reached");
    w.StartObject();
    // The service form counts the marks it carries, as the service holds them once it takes the
    // document. The stored form keeps only the numbers already merged or acknowledged, since its
    // marks may still be pending.
    for (const auto& [tag, n] : onService ? Reached() : reached_) {
        w.Key(tag.data(), static_cast<rapidjson::SizeType>(tag.size()));
        w.Int64(n);
    }
    w.EndObject();
    w.Key("marks");
    w.StartArray();
    for (const auto& [id, entry] : entries_) {
        w.StartObject();
        WriteMark(w, entry.mark);
        if (!onService) {
            w.Key("pending");
            w.Bool(entry.pending);
        }
        w.EndObject();
    }
    w.EndArray();
    if (!onService) {
        w.Key("removed");
        w.StartArray();
        for (const auto& id : removals_)
            w.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
        w.EndArray();
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Blank text means nothing stored and is no error. Absent members keep their defaults, so "{}"
// gives an empty set whose next number is 1.
std::optional<ReadingMarks> ReadingMarks::FromJson(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    rapidjson::Document doc;
    // Full precision parsing gives back the exact float of each quad corner, so a copy that is
    // read equals the one written.
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (doc.HasParseError())
        Bad(std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " at offset " +
            std::to_string(doc.GetErrorOffset()));
    if (!doc.IsObject()) Bad("not an object");
    ReadingMarks marks;
    marks.device_ = StringOf(doc, "device", false);
    auto next = doc.FindMember("next");
    if (next != doc.MemberEnd()) {
        if (!next->value.IsInt64() || next->value.GetInt64() < 1) Bad("\"next\" is not a number");
        marks.next_ = next->value.GetInt64();
    }
    auto reached = doc.FindMember("reached");
    if (reached != doc.MemberEnd()) {
        if (!reached->value.IsObject()) Bad("\"reached\" is not an object");
        for (const auto& m : reached->value.GetObject()) {
            if (!m.value.IsInt64()) Bad("a reached number is not a number");
            marks.reached_[std::string(m.name.GetString(), m.name.GetStringLength())] =
                m.value.GetInt64();
        }
    }
    auto list = doc.FindMember("marks");
    if (list != doc.MemberEnd()) {
        if (!list->value.IsArray()) Bad("\"marks\" is not a list");
        for (const auto& v : list->value.GetArray()) {
            ReadingMark mark = ReadMark(v);
            auto pending = v.FindMember("pending");
            // The service form has no "pending", so its marks read as held by the service.
            const bool isPending =
                pending != v.MemberEnd() && pending->value.IsBool() && pending->value.GetBool();
            std::string id = mark.id;
            if (!marks.entries_.emplace(std::move(id), Entry{std::move(mark), isPending}).second)
                Bad("two marks have one id");
        }
    }
    auto removed = doc.FindMember("removed");
    if (removed != doc.MemberEnd()) {
        if (!removed->value.IsArray()) Bad("\"removed\" is not a list");
        for (const auto& id : removed->value.GetArray()) {
            if (!id.IsString()) Bad("a removed mark's id is not text");
            marks.removals_.insert(std::string(id.GetString(), id.GetStringLength()));
        }
    }
    return marks;
}

}  // namespace kavlo
