#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/classes/User.h"
#include "platform/services/Platform.h"

namespace kavlo {

class ProfileSaver;
struct RunContext;

// The reader profile of one run, and its only door: every read goes through Current(), every
// change through Change (or the profile operations below, which are changes), and each change is
// stored at once in the run's preference store ("userdata" as the app has always written it, the
// merge's change times under their own key) before the listeners hear of it. The run context
// holds it (Of), so two apps in one process, each with its own data folder, each have their own.
// Main thread only.
class ReaderProfile {
  public:
    // Why the profile changed, as listeners are told.
    enum class Cause {
        Local,   // a change made on this device (Change, SaveProgress, the wish list, SaveData)
        Merged,  // another copy merged in (Merge)
        Loaded,  // the stored profile was read (Load), or a large one arrived from its worker
        Synced,  // what the service holds was noted (Acknowledge, Change with this cause)
    };
    using Listener = std::function<void(const User& profile, uint64_t version, Cause cause)>;

    // A stored profile longer than this is read on a worker (its parse would hold the first
    // frame); a shorter one is read at once.
    static constexpr size_t ReadInBackgroundBytes = 1u << 20;

    // A new profile of the run's device, not loaded yet (Load reads the stored one).
    explicit ReaderProfile(const PlatformServices& services);
    // Waits for what the store's worker still holds.
    ~ReaderProfile();
    ReaderProfile(const ReaderProfile&) = delete;
    ReaderProfile& operator=(const ReaderProfile&) = delete;

    // The run's profile, made (not loaded) on first use.
    static ReaderProfile& Of(const RunContext& context);

    // Reads the stored profile and its patches. An unreadable text is kept aside and a new
    // profile is used (UserLoader). A text longer than ReadInBackgroundBytes is read on a worker:
    // until it arrives Current() waits for it, and listeners hear Cause::Loaded when it does.
    void Load();
    // True while a profile read on a worker has not arrived.
    bool Loading() const;

    // The profile as of the last change; waits for a load under way.
    const User& Current();
    // Counts the changes of this run (each Change, Merge and Load adds one).
    uint64_t version() const { return version_; }

    // Applies `change` to the profile, stores the whole profile, tells the listeners and returns
    // the new version.
    uint64_t Change(const std::function<void(User&)>& change, Cause cause = Cause::Local);
    // Merges `remote` (another copy of this reader's profile) into this one (ProfileMerge); when
    // the result differs it is stored and the listeners hear Cause::Merged. True when it changed.
    bool Merge(const User& remote);

    // The service took a document made from a copy holding `written`: the changes it held are
    // pending no more (ProfileChanges::Acknowledge); stored, and the listeners hear Cause::Synced
    // when anything changed.
    void Acknowledge(const ProfileChanges& written);

    // `listener` hears every change after it is stored, until StopListening(the returned id).
    int OnChanged(Listener listener);
    void StopListening(int id);

    // The profile's own operations (User's), each a change that is stored at once. A progress
    // save stores only the saved story's record and a wish-list change only the list (as patches
    // the store's worker folds into the whole text).
    void SaveProgress(const std::string& storyID, const std::string& episodeID, int32_t page,
                      int32_t totalPages);
    void AddToWishList(const std::string& storid);
    void RemoveFromWishlist(const std::string& storyId);
    // Stores the profile as it is.
    void SaveData();
    // The push registration token: kept in the profile and stored with its next save.
    void SetToken(const std::string& token);

    // Waits until every save handed to the store's worker is folded into the stored text.
    void WaitForStore();

  private:
    void TakeLoaded(User loaded);
    void StoreWhole();
    uint64_t Changed(Cause cause);

    PlatformServices services_;
    User user_;
    uint64_t version_ = 0;
    std::unique_ptr<ProfileSaver> saver_;  // with a preference store and a task system
    std::map<int, Listener> listeners_;
    int nextListener_ = 0;
};

}  // namespace kavlo
