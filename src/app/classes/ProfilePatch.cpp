/*
 * Builds and applies the small texts that stand for one save. Of and ChangesOf copy the changed
 * parts into an otherwise empty object and use its normal JSON form, so Apply and ApplyChanges can
 * read them with the ordinary parsers. Applying overwrites without comparing times, so patches
 * must be applied in the order they were made.
 */
#include "app/classes/ProfilePatch.h"

#include <algorithm>

namespace kavlo {

std::string ProfilePatch::Of(const User& user, const User::Story* story) {
    User slice;
    slice.name = user.name;
    slice.id = user.id;
    slice.email = user.email;
    slice.platform = user.platform;
    slice.token = user.token;
    slice.wishlish = user.wishlish;
    if (story) slice.stories.push_back(*story);
    return slice.ToJson();
}

void ProfilePatch::Apply(User& user, const std::string& patch) {
    // Parsed in full before user is touched, so a text that fails to parse leaves the profile as
    // it was.
    std::optional<User> slice = User::FromJson(patch);
    if (!slice) throw ConversionError("profile patch: empty");
    user.name = std::move(slice->name);
    user.id = std::move(slice->id);
    user.email = std::move(slice->email);
    user.platform = std::move(slice->platform);
    user.token = std::move(slice->token);
    user.wishlish = std::move(slice->wishlish);
    for (auto& story : slice->stories) {
        auto it = std::find_if(user.stories.begin(), user.stories.end(),
                               [&](const User::Story& s) { return s.id == story.id; });
        if (it == user.stories.end()) {
            user.stories.insert(user.stories.begin(), std::move(story));
        } else {
            *it = std::move(story);
            // Moves the replaced record to the front and keeps the others in order: A, B, C with C
            // patched becomes C, A, B.
            std::rotate(user.stories.begin(), it, it + 1);
        }
    }
}

std::string ProfilePatch::ChangesOf(const ProfileChanges& changes, const std::string& storyId,
                                    const std::string& wishId) {
    ProfileChanges changed;
    // An empty wishId selects the read time. When no entry is found the patch holds two empty
    // objects, which ApplyChanges accepts as no change.
    if (wishId.empty()) {
        if (auto it = changes.readTimes.find(storyId); it != changes.readTimes.end())
            changed.readTimes.insert(*it);
    } else if (auto it = changes.wishlist.find(wishId); it != changes.wishlist.end()) {
        changed.wishlist.insert(*it);
    }
    return changed.ToJson();
}

void ProfilePatch::ApplyChanges(ProfileChanges& changes, const std::string& patch) {
    std::optional<ProfileChanges> changed = ProfileChanges::FromJson(patch);
    if (!changed) throw ConversionError("profile changes patch: empty");
    for (auto& [id, time] : changed->readTimes) changes.readTimes[id] = time;
    for (auto& [id, change] : changed->wishlist) changes.wishlist[id] = change;
}

}  // namespace kavlo
