#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/docstore/Value.h"

namespace kavlo {

class User;

// What the merge of two copies of a profile needs and the stored profile cannot hold: when each
// story was last read (the stored form writes its times as empty objects) and when each story
// was last added to or removed from the wish list (a removal leaves nothing in the list itself).
// Kept beside the profile, under its own preference key, so the stored "userdata" text stays as
// it is.
class ProfileChanges {
  public:
    // The preference key the changes are stored under, beside "userdata".
    static constexpr const char* PrefsKey = "userdata.changes";

    struct WishChange {
        bool liked = false;
        Timestamp time;
        bool operator==(const WishChange&) const = default;
    };

    std::map<std::string, Timestamp> readTimes;  // story id -> latest progress save
    std::map<std::string, WishChange> wishlist;  // story id -> latest wish-list change

    // The later of the story record's own time and the one kept here.
    Timestamp ReadTime(const std::string& storyId, Timestamp recordTime) const;
    void NoteRead(const std::string& storyId, Timestamp time);
    void NoteWish(const std::string& storyId, bool liked, Timestamp time);

    // Compact JSON: {"readTimes":{"s1":[seconds,nanos]},"wishlist":{"s1":[liked,seconds,nanos]}}
    std::string ToJson() const;
    // The text read back; none for an empty text. A text of another shape raises
    // ConversionError.
    static std::optional<ProfileChanges> FromJson(const std::string& text);

    bool operator==(const ProfileChanges&) const = default;
};

}  // namespace kavlo
