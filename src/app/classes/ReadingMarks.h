#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/classes/ReadingMark.h"

namespace kavlo {

// The reader's marks as a value, with what the merge of two copies needs: which marks and which
// removals this device made and the service does not hold yet (pending).
// The service's copy is the reference, and the order in which writes reached it decides, never a
// device's clock (every write names the version it replaces, so each copy the service holds was
// made from the one before):
// - a mark added here stays pending until a write holding it went through (Acknowledge) or the
//   service's copy holds it; a removal made here leaves a marker, pending in the same way;
// - merging the service's copy (Merge): a pending mark is kept, a pending removal keeps the mark
//   away, and every other mark is as the service has it: a mark this device got from the service
//   earlier and the service no longer holds was removed by another device; so was a pending mark
//   the service lacks although the copy says a write holding it went through ("reached": per
//   device, the highest number of the marks it made that a written copy held; a write whose
//   answer was lost is known this way);
// - a removal marker is dropped once the service's copy lacks the mark (a write without it went
//   through, or a read shows it gone): from then on the service's copy says it to every device.
// Ids are made on the device: its tag (random, 64 bits, made once) and a number counting up
// ("tag-n"), so two devices never make the same id and an added mark is never taken for another.
class ReadingMarks {
  public:
    // The preference key the marks are stored under, beside "userdata".
    static constexpr const char* PrefsKey = "userdata.marks";

    struct Entry {
        ReadingMark mark;
        bool pending = true;  // added here and not yet on the service
        bool operator==(const Entry&) const = default;
    };

    const std::map<std::string, Entry>& entries() const { return entries_; }
    const std::set<std::string>& removals() const { return removals_; }
    // The marks of one story, by episode (in `episodeOrder`, then others by id), page and id.
    std::vector<ReadingMark> OfStory(const std::string& storyId,
                                     const std::vector<std::string>& episodeOrder = {}) const;
    const ReadingMark* Find(const std::string& id) const;

    // This device's tag (made once, kept in the stored form) and a new mark id after it.
    const std::string& device() const { return device_; }
    void SetDevice(const std::string& tag) { device_ = tag; }
    std::string NextId();
    // Per device tag, the highest mark number a copy on the service held (this copy's own marks
    // counted).
    std::map<std::string, int64_t> Reached() const;

    // A pending addition. A mark without an id, story or episode, a negative page, or an id
    // already used (kept or removed) raises std::invalid_argument.
    void Add(ReadingMark mark);
    // A pending removal; false when there is no such mark.
    bool Remove(const std::string& id);

    // This device's copy `local` merged with the service's copy `remote` (as above).
    static ReadingMarks Merge(const ReadingMarks& local, const ReadingMarks& remote);
    // The service took a document holding `written`: its pending marks and removals that are
    // still as they were here are pending no more (a removal's marker is dropped). True when
    // anything changed.
    bool Acknowledge(const ReadingMarks& written);
    // Every mark made pending: the marks go to a reader's document that never held them (this
    // device became another reader).
    void MarkAllPending();
    // Nothing pending and no removals: a copy read back from the service.
    void MarkAllOnService();

    // Compact JSON. Stored form: {"device":tag,"next":n,"reached":{tag:n},"marks":[mark...],
    // "removed":[id...]}, each mark an object
    // {"id","kind":"bookmark"|"highlight","story","episode","page","text","quads","note",
    // "pending"}, in id order. `onService`: the form of the reader's document: "reached" (as
    // Reached()) and the marks without "pending" (the service's copy holds no removals: it lacks
    // the marks).
    std::string ToJson(bool onService = false) const;
    // Either form read back (the service's: nothing pending); none for an empty text. A text of
    // another shape raises ConversionError.
    static std::optional<ReadingMarks> FromJson(const std::string& text);

    bool operator==(const ReadingMarks&) const = default;

  private:
    std::map<std::string, Entry> entries_;
    std::set<std::string> removals_;  // pending removals' markers
    std::string device_;
    int64_t next_ = 1;
    std::map<std::string, int64_t> reached_;
};

}  // namespace kavlo
