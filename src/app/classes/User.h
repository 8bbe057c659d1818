#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/classes/Episode.h"
#include "app/classes/ProfileChanges.h"
#include "app/classes/Story.h"
#include "platform/docstore/Value.h"

namespace kavlo {

class AppServices;
struct PlatformServices;

// The reader profile as a value: the wish list and, per story and episode, how far the reader
// got. The run's profile lives in its ReaderProfile, which stores every change (as JSON under
// "userdata" in the preference store) and tells who listens; the operations here only change the
// value. Main thread only.
class User {
  public:
    using Story = ::kavlo::Story;
    using Episode = ::kavlo::Episode;

    // name, id, email, token empty; platform Util::Platform(device); firstOpen the zero time;
    // lastOpen now; empty lists.
    explicit User(const AppServices* device = nullptr);
    // A new profile of the run's device.
    explicit User(const PlatformServices& services);

    std::string name;
    std::string id;
    std::string email;
    std::string platform;
    std::string token;  // push registration token
    Timestamp firstOpen;
    Timestamp lastOpen;
    std::vector<std::string> wishlish;  // liked story identifiers, in the order added
    std::vector<Story> stories;         // newest readTime first after every progress save
    // When each story was read and each wish-list entry changed, for merging with another copy
    // of this profile; not part of the stored form (stored beside it under its own key).
    ProfileChanges changes;

    // The stored form: compact JSON, properties in declaration order, an empty object for each
    // time, floats in their shortest single-precision text (see UserJson).
    std::string ToJson() const;
    // The stored form read back (see UserJson::Read) with the construction values of `device`:
    // none for an empty text or null; a text that is not a profile raises ConversionError.
    static std::optional<User> FromJson(const std::string& text,
                                        const AppServices* device = nullptr);
    // The profile as the reader's document in the document store: the same field names, real
    // timestamps, numbers, arrays and nested maps (see UserJson::ToDocumentMap).
    DocumentMap ToDocumentMap() const;

    // The id of every story record, in list order (most recently read first).
    std::vector<std::string> GetStoriesIDList() const;
    // The first record whose id equals storyID exactly; none when absent. The pointer stays
    // valid until the stories list changes (every SaveProgress rebuilds it).
    Story* GetStory(const std::string& storyID);
    const Story* GetStory(const std::string& storyID) const;
    // currentPage / progress of that episode's record, 0 when there is no record.
    int32_t GetPage(const std::string& storyID, const std::string& episodeID) const;
    float GetEpisodeProgress(const std::string& storyID, const std::string& episodeID) const;
    // The story record's progress (the sum over its episodes), 0 when there is no record.
    float GetStoryProgress(const std::string& storyID) const;

    // How SaveProgress changed the list of records.
    enum class Saved {
        Nothing,    // a page count of 0 or less: nothing changed
        Front,      // the saved record moved to the front; the others kept their order
        Reordered,  // the records were sorted again
    };
    // Finds or appends the story record, saves the episode's progress on it (Story::SaveProgress)
    // and moves the records into newest-first order by readTime (stable: equal times keep their
    // order). The saved story's readTime is made later than every other record's, so it always
    // comes first even when the clock stands still or goes back. A page count of 0 or less
    // changes nothing and writes an error line.
    Saved SaveProgress(const std::string& storyID, const std::string& episodeID, int32_t page,
                       int32_t totalPages);

    // Both wish-list operations note the change with its time in `changes` (a removal of an
    // identifier that is not in the list changes nothing there).
    // Appends storid (also when it is already there).
    void AddToWishList(const std::string& storid);
    // Removes the first occurrence of storyId (nothing when absent).
    void RemoveFromWishlist(const std::string& storyId);
    bool IsInWishList(const std::string& storyId) const;

    bool operator==(const User&) const = default;
};

}  // namespace kavlo
