#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/docstore/Value.h"

namespace kavlo {

class User;

// What the merge of two copies of a profile needs and the stored profile cannot hold: when each
// story was last read (the stored form writes its times as empty objects) and the wish list's
// changes: each liked story's entry, and each removal (a removal leaves nothing in the list
// itself) while it still matters. A change made on this device is pending until a write of the
// reader's document that holds it has gone through (Acknowledge); see ProfileMerge for how
// pending changes meet the service's copy and when a removal is dropped.
// Kept beside the profile, under its own preference key, so the stored "userdata" text stays as
// it is.
class ProfileChanges {
  public:
    // The preference key the changes are stored under, beside "userdata".
    static constexpr const char* PrefsKey = "userdata.changes";

    struct WishChange {
        bool liked = false;
        Timestamp time;
        bool pending = true;  // made here and not yet on the service
        bool operator==(const WishChange&) const = default;
    };

    std::map<std::string, Timestamp> readTimes;  // story id -> latest progress save
    std::map<std::string, WishChange> wishlist;  // story id -> latest wish-list change
    // The reader's bookmarks: mark key (BookmarkKey) -> its latest change; the entries with
    // `liked` set are the bookmarks there are. Removals are kept while they are pending, as for
    // the wish list, and merged by the same rule (ProfileMerge).
    std::map<std::string, WishChange> bookmarks;

    // The key of a bookmark on page `page` (zero-based) of an episode.
    static std::string BookmarkKey(const std::string& storyId, const std::string& episodeId,
                                   int page);
    bool HasBookmark(const std::string& key) const;
    // A pending change: the bookmark set (`on`) or taken away.
    void NoteBookmark(const std::string& key, bool on, Timestamp time);

    // The later of the story record's own time and the one kept here.
    Timestamp ReadTime(const std::string& storyId, Timestamp recordTime) const;
    void NoteRead(const std::string& storyId, Timestamp time);
    // A pending change.
    void NoteWish(const std::string& storyId, bool liked, Timestamp time);
    // The service took a document holding `written`: each pending change still as it was there
    // is pending no more. Returns the stories whose changes were acknowledged.
    std::vector<std::string> Acknowledge(const ProfileChanges& written);
    // The same for the bookmarks; returns how many were acknowledged.
    int AcknowledgeBookmarks(const ProfileChanges& written);
    // Every change as the service's copy: none pending (a document read back from the service).
    void MarkAllOnService();
    // Every liked story of `wishlist` and every removal made pending: the profile is taken to a
    // reader's document that never held them (this device became another reader).
    void MarkAllPending(const std::vector<std::string>& wishlist);

    // Compact JSON: {"readTimes":{"s1":[seconds,nanos]},
    //               "wishlist":{"s1":[liked,seconds,nanos,pending]}}
    // and, only when there are any, "bookmarks" in the wish list's form (so a profile without
    // bookmarks keeps the text it always had).
    // (a wish-list change of three items, as older versions wrote them, is not pending).
    // `onService`: the form of the reader's document: no pending flags (three items each) and no
    // removals, which the service's list itself says.
    std::string ToJson(bool onService = false) const;
    // The text read back; none for an empty text. A text of another shape raises
    // ConversionError.
    static std::optional<ProfileChanges> FromJson(const std::string& text);

    bool operator==(const ProfileChanges&) const = default;

  private:
    static void Note(std::map<std::string, WishChange>& changes, const std::string& key, bool on,
                     Timestamp time);
    static std::vector<std::string> AcknowledgeIn(std::map<std::string, WishChange>& kept,
                                                  const std::map<std::string, WishChange>& written);
};

}  // namespace kavlo
