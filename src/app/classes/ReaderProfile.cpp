/*
 * Holds the reader's profile in memory and takes its changes along one path: finish any load still
 * under way, alter the profile, store it, then raise the version and tell the listeners. With a
 * saver, progress and wish-list changes are stored as patches; merges and free-form changes store
 * the whole text. Without one, everything is written whole to the preference store during the
 * call.
 */
#include "app/classes/ReaderProfile.h"

#include "app/classes/ProfileMerge.h"
#include "app/classes/ProfileSaver.h"
#include "app/classes/UserLoader.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/scene/RunContext.h"

namespace kavlo {

ReaderProfile::ReaderProfile(const PlatformServices& services)
    : services_(services), user_(services) {}

// Defined here, where ProfileSaver is a complete type, as destroying saver_ requires.
ReaderProfile::~ReaderProfile() = default;

ReaderProfile& ReaderProfile::Of(const RunContext& context) {
    static const PlatformServices none;
    const PlatformServices& services = context.services ? *context.services : none;
    return context.objects->GetOrMake<ReaderProfile>(
        [&] { return std::make_unique<ReaderProfile>(services); });
}

void ReaderProfile::Load() {
    PreferenceStore* prefs = services_.prefs;
    PreferenceStore::Patched stored, changes;
    if (prefs) {
        stored = prefs->GetPatched(Const::PrefsKey);
        changes = prefs->GetPatched(ProfileChanges::PrefsKey);
    }
    // The profile itself (the reader's lists, the push token) stays out of the log: its size
    // says whether one was found.
    if (!stored.text.empty())
        Log::Info("Loaded the reader profile ({0} bytes)", stored.text.size());
    saver_.reset();  // a load before this one: what it still stores goes first
    if (prefs && services_.tasks) saver_ = std::make_unique<ProfileSaver>(*prefs, *services_.tasks);
    // A text over the limit is read by the worker. Until it arrives user_ is blank, and listeners
    // hear nothing yet: TakeLoaded announces the load later.
    if (saver_ && stored.text.size() > ReadInBackgroundBytes) {
        user_ = User(services_);
        saver_->LoadInBackground(std::move(stored), std::move(changes), services_,
                                 [this](User loaded) { TakeLoaded(std::move(loaded)); });
        return;
    }
    const bool patched = !stored.patches.empty() || !changes.patches.empty();
    UserLoader::Result loaded = UserLoader::LoadPatched(stored, changes, services_);
    user_ = std::move(loaded.user);
    // The copy must cover the patches of both keys, so the larger number counts: 12 for the
    // profile and 9 for the changes give 12. Without patches, 0 means there is nothing to fold.
    if (saver_) saver_->Adopt(user_, patched ? std::max(stored.through, changes.through) : 0);
    Changed(Cause::Loaded);
}

bool ReaderProfile::Loading() const { return saver_ && saver_->Loading(); }

// Reached from the saver's callback or from Current(), whichever comes first; the saver hands the
// profile over once, so one load is announced once.
void ReaderProfile::TakeLoaded(User loaded) {
    user_ = std::move(loaded);
    Changed(Cause::Loaded);
}

// Waits for a background load to end. The methods that alter the profile call this first;
// otherwise they would change the blank profile, and the loaded one would then replace their
// change.
const User& ReaderProfile::Current() {
    if (Loading()) {
        if (std::optional<User> loaded = saver_->TakeLoaded()) TakeLoaded(std::move(*loaded));
    }
    return user_;
}

uint64_t ReaderProfile::Changed(Cause cause) {
    ++version_;
    // A listener may stop listening (or start) while it is told: walk a copy.
    const std::map<int, Listener> listeners = listeners_;
    // Skips a listener that an earlier one has just removed; one added during the walk hears of
    // the next change.
    for (const auto& [id, listener] : listeners)
        if (listeners_.count(id)) listener(user_, version_, cause);
    return version_;
}

void ReaderProfile::StoreWhole() {
    if (saver_) return saver_->SaveAll(user_);
    PreferenceStore* prefs = services_.prefs;
    if (!prefs) {
        Log::Error("The reader profile could not be stored: there is no preference store");
        return;
    }
    prefs->SetString(Const::PrefsKey, user_.ToJson());
    prefs->SetString(ProfileChanges::PrefsKey, user_.changes.ToJson());
}

// The function may touch any part of the profile, which no patch could describe, so the whole text
// is stored.
uint64_t ReaderProfile::Change(const std::function<void(User&)>& change, Cause cause) {
    Current();
    change(user_);
    StoreWhole();
    return Changed(cause);
}

void ReaderProfile::Acknowledge(const ProfileChanges& written) {
    Current();
    const std::vector<std::string> acknowledged = user_.changes.Acknowledge(written);
    const bool marks = user_.changes.AcknowledgeBookmarks(written) > 0;
    if (acknowledged.empty() && !marks) return;
    // A changes patch carries a read time or a wish-list entry, not a bookmark, so one
    // acknowledged bookmark means storing everything.
    if (saver_ && !marks) {
        for (const auto& id : acknowledged) saver_->SaveWish(user_, id);
    } else {
        StoreWhole();
    }
    Changed(Cause::Synced);
}

bool ReaderProfile::Merge(const User& remote) {
    User merged = ProfileMerge::Merge(Current(), remote);
    // An equal result is neither stored nor announced, so merging the same copy again costs no
    // write and wakes no listener.
    if (merged == user_) return false;
    user_ = std::move(merged);
    StoreWhole();
    Changed(Cause::Merged);
    return true;
}

int ReaderProfile::OnChanged(Listener listener) {
    const int id = ++nextListener_;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void ReaderProfile::StopListening(int id) { listeners_.erase(id); }

void ReaderProfile::SaveProgress(const std::string& storyID, const std::string& episodeID,
                                 int32_t page, int32_t totalPages) {
    Current();
    switch (user_.SaveProgress(storyID, episodeID, page, totalPages)) {
        case User::Saved::Nothing:
            return;
        // Only the front story's record changed, which suits a patch, since applying one puts its
        // story first. Without a saver this falls through to the whole text.
        case User::Saved::Front:
            if (saver_) {
                saver_->SaveStory(user_, user_.stories.front());
                break;
            }
            [[fallthrough]];
        case User::Saved::Reordered:
            StoreWhole();
            break;
    }
    Changed(Cause::Local);
}

void ReaderProfile::AddToWishList(const std::string& storid) {
    Current();
    user_.AddToWishList(storid);
    // The list is changed before this, because the patch is built from the wish list and the
    // change recorded in user_.
    if (saver_)
        saver_->SaveWish(user_, storid);
    else
        StoreWhole();
    Changed(Cause::Local);
}

void ReaderProfile::RemoveFromWishlist(const std::string& storyId) {
    Current();
    user_.RemoveFromWishlist(storyId);
    if (saver_)
        saver_->SaveWish(user_, storyId);
    else
        StoreWhole();
    Changed(Cause::Local);
}

void ReaderProfile::SaveData() {
    Current();
    StoreWhole();
    Changed(Cause::Local);
}

// Neither stores nor announces the token; it reaches the store with a later save, such as
// SaveData.
void ReaderProfile::SetToken(const std::string& token) {
    Current();
    user_.token = token;
}

// Without a saver there is nothing to wait for, as StoreWhole has already called the store itself.
void ReaderProfile::WaitForStore() {
    if (saver_) saver_->Wait();
}

}  // namespace kavlo
