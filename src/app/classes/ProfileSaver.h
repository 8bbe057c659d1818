#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/classes/User.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/services/Platform.h"

namespace kavlo {

class TaskSystem;

// Stores the reader profile without rewriting it on the main thread. A progress save or a
// wish-list change stores a patch (ProfilePatch) under "userdata" and one under the changes'
// key: small texts the preference store keeps at once, in order. A worker keeps its own copy of
// the profile, applies the same patches to it and folds the whole text into the store, which
// can then rewrite its file. A save that replaces the profile (a merge) stores the whole text
// at once, as before, and the worker reads it back into its copy.
// The worker also reads a large stored profile at start-up (LoadInBackground), so that the
// first frame does not wait for it.
class ProfileSaver {
  public:
    ProfileSaver(PreferenceStore& prefs, TaskSystem& tasks);
    // Waits for the worker's job: nothing it does outlives the store.
    ~ProfileSaver();
    ProfileSaver(const ProfileSaver&) = delete;
    ProfileSaver& operator=(const ProfileSaver&) = delete;

    // Main thread. `user` (read by the caller, patches applied) is what is stored now; the
    // worker takes a copy, and folds the patches numbered up to `through` into the stored text.
    void Adopt(const User& user, uint64_t through);
    // Main thread. Reads the stored profile and its patches on the worker; `loaded` runs on the
    // main thread with it (unless TakeLoaded took it first).
    void LoadInBackground(PreferenceStore::Patched profile, PreferenceStore::Patched changes,
                          const PlatformServices& services, std::function<void(User)> loaded);
    // Main thread. True while LoadInBackground's profile has not been handed over.
    bool Loading() const;
    // Main thread. Waits for LoadInBackground's profile and takes it (none when not loading).
    std::optional<User> TakeLoaded();

    // Main thread, after the change was made on `user`.
    void SaveStory(const User& user, const User::Story& story);
    void SaveWish(const User& user, const std::string& storyId);
    void SaveAll(const User& user);

    // Waits until the worker has folded every save handed over.
    void Wait();

  private:
    struct Item {
        enum class Kind { Adopt, Load, Patch, Whole };
        Kind kind = Kind::Patch;
        std::optional<User> user;                   // Adopt
        PreferenceStore::Patched profile, changes;  // Load
        std::optional<PlatformServices> services;   // Load
        std::string profilePatch, changesPatch;     // Patch
        std::string profileText, changesText;       // Whole
        uint64_t through = 0;
    };

    void Push(Item item);
    void Run();
    void Handle(Item& item, uint64_t& foldThrough);

    PreferenceStore& prefs_;
    TaskSystem& tasks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool running_ = false;
    // LoadInBackground's result, until it is handed over.
    bool loading_ = false;
    std::optional<User> loaded_;
    std::function<void(User)> onLoaded_;
    // The worker's own copy; only the running job touches it.
    User mirror_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for calls posted to the main thread
};

}  // namespace kavlo
