/*
 * Each change to the profile takes two steps here. The main thread first gives the preference
 * store a small patch or the whole text, then queues the same change as an item. A background job
 * applies the items in order to a second copy of the profile, and where patches were involved it
 * hands the store one whole text made from that copy. Only one job runs at a time, so the copy
 * itself needs no lock; the mutex guards the queue, the running flag and the handover of a loaded
 * profile.
 */
#include "app/classes/ProfileSaver.h"

#include "app/classes/ProfilePatch.h"
#include "app/classes/UserLoader.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

ProfileSaver::ProfileSaver(PreferenceStore& prefs, TaskSystem& tasks)
    : prefs_(prefs), tasks_(tasks) {}

ProfileSaver::~ProfileSaver() { Wait(); }

// Starts a job only when none is running; otherwise the running job's loop picks the item up,
// which keeps the items in order.
void ProfileSaver::Push(Item item) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
    if (running_) return;
    running_ = true;
    tasks_.RunInBackground([this] { Run(); });
}

void ProfileSaver::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_; });
}

void ProfileSaver::Run() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        // Takes the whole queue and lets the lock go, so a save on the main thread never waits for
        // parsing or folding. Items pushed meanwhile make up the next round.
        std::deque<Item> items = std::move(queue_);
        queue_.clear();
        lock.unlock();
        uint64_t foldThrough = 0;
        for (Item& item : items) {
            try {
                Handle(item, foldThrough);
            } catch (const std::exception& e) {
                Log::Error("The reader profile's copy for storing could not take a save ({0})",
                           e.what());
            }
        }
        // One whole text for every patch taken in this round.
        if (foldThrough != 0) {
            // If three saves in one round were numbered 5, 6 and 7, foldThrough ends at 7 and each
            // key's text is built once, not three times. It stays 0 when the round had no patches
            // to fold.
            prefs_.FoldPatches(Const::PrefsKey, mirror_.ToJson(), foldThrough);
            prefs_.FoldPatches(ProfileChanges::PrefsKey, mirror_.changes.ToJson(), foldThrough);
        }
        lock.lock();
    }
    // Cleared under the same hold of the lock that found the queue empty: a Push comes either
    // before, and is handled by the loop, or after, and starts a new job.
    running_ = false;
    changed_.notify_all();
}

void ProfileSaver::Handle(Item& item, uint64_t& foldThrough) {
    switch (item.kind) {
        case Item::Kind::Adopt:
            mirror_ = std::move(*item.user);
            if (item.through != 0) foldThrough = item.through;
            break;
        case Item::Kind::Load: {
            const bool patched = !item.profile.patches.empty() || !item.changes.patches.empty();
            const uint64_t through = std::max(item.profile.through, item.changes.through);
            UserLoader::Result result =
                UserLoader::LoadPatched(item.profile, item.changes, *item.services);
            // Copied, since the result itself goes to the main thread. Saves made after the
            // handover are queued behind this item, so their patches find the loaded profile
            // already in the copy.
            mirror_ = result.user;
            if (patched) foldThrough = through;
            {
                std::lock_guard lock(mutex_);
                loaded_ = std::move(result.user);
                changed_.notify_all();
            }
            std::weak_ptr<int> alive = alive_;
            tasks_.PostToMain([this, alive] {
                // The saver may be gone when the posted call runs, so this is checked before any
                // member is touched.
                if (alive.expired()) return;
                std::optional<User> user;
                {
                    std::lock_guard lock(mutex_);
                    // TakeLoaded may have been quicker; then there is nothing left to hand over.
                    if (!loading_ || !loaded_) return;
                    loading_ = false;
                    user = std::move(loaded_);
                    loaded_.reset();
                }
                // Called with the lock released, because the receiver may ask Loading() or save
                // again, and both lock this mutex.
                if (onLoaded_) onLoaded_(std::move(*user));
            });
            break;
        }
        case Item::Kind::Patch:
            ProfilePatch::Apply(mirror_, item.profilePatch);
            ProfilePatch::ApplyChanges(mirror_.changes, item.changesPatch);
            foldThrough = item.through;
            break;
        // Sets no fold number: SaveAll has already stored these whole texts.
        case Item::Kind::Whole: {
            std::optional<User> user = User::FromJson(item.profileText);
            mirror_ = user ? std::move(*user) : User{};
            std::optional<ProfileChanges> changes = ProfileChanges::FromJson(item.changesText);
            mirror_.changes = changes ? std::move(*changes) : ProfileChanges{};
            break;
        }
    }
}

void ProfileSaver::Adopt(const User& user, uint64_t through) {
    Item item;
    item.kind = Item::Kind::Adopt;
    item.user = user;
    item.through = through;
    Push(std::move(item));
}

void ProfileSaver::LoadInBackground(PreferenceStore::Patched profile,
                                    PreferenceStore::Patched changes,
                                    const PlatformServices& services,
                                    std::function<void(User)> loaded) {
    {
        // Set before the item is queued, so Loading() is true from the moment this call returns.
        std::lock_guard lock(mutex_);
        loading_ = true;
        onLoaded_ = std::move(loaded);
    }
    Item item;
    item.kind = Item::Kind::Load;
    item.profile = std::move(profile);
    item.changes = std::move(changes);
    item.services = services;
    Push(std::move(item));
}

bool ProfileSaver::Loading() const {
    std::lock_guard lock(mutex_);
    return loading_;
}

std::optional<User> ProfileSaver::TakeLoaded() {
    std::unique_lock lock(mutex_);
    if (!loading_) return std::nullopt;
    changed_.wait(lock, [&] { return loaded_.has_value(); });
    // Makes the call posted by the worker do nothing, so the profile is handed over once.
    loading_ = false;
    std::optional<User> user = std::move(loaded_);
    loaded_.reset();
    return user;
}

void ProfileSaver::SaveStory(const User& user, const User::Story& story) {
    // An Item is a Patch unless told otherwise, so only the texts and their number are filled in.
    Item item;
    item.profilePatch = ProfilePatch::Of(user, &story);
    item.changesPatch = ProfilePatch::ChangesOf(user.changes, story.id, "");
    item.through = prefs_.AppendPatches(
        {{Const::PrefsKey, item.profilePatch}, {ProfileChanges::PrefsKey, item.changesPatch}});
    Push(std::move(item));
}

void ProfileSaver::SaveWish(const User& user, const std::string& storyId) {
    Item item;
    item.profilePatch = ProfilePatch::Of(user, nullptr);
    item.changesPatch = ProfilePatch::ChangesOf(user.changes, "", storyId);
    item.through = prefs_.AppendPatches(
        {{Const::PrefsKey, item.profilePatch}, {ProfileChanges::PrefsKey, item.changesPatch}});
    Push(std::move(item));
}

void ProfileSaver::SaveAll(const User& user) {
    Item item;
    item.kind = Item::Kind::Whole;
    item.profileText = user.ToJson();
    item.changesText = user.changes.ToJson();
    prefs_.SetString(Const::PrefsKey, item.profileText);
    prefs_.SetString(ProfileChanges::PrefsKey, item.changesText);
    Push(std::move(item));
}

}  // namespace kavlo
