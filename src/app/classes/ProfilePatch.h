#pragma once

#include <string>

#include "app/classes/User.h"

namespace kavlo {

// The small texts a save stores in place of the whole profile (see PreferenceStore's patches).
// A profile patch is the stored form of a profile holding the user's own fields and wish list
// as they are now, and the record of the story just saved, if any: applied, the fields and the
// wish list are replaced, and the story's record replaces the one with its id and goes first.
// A changes patch is the stored form of the ProfileChanges entries that changed.
class ProfilePatch {
  public:
    // After a progress save of `story` (which stands first in user.stories), or after a wish-list
    // change (`story` null).
    static std::string Of(const User& user, const User::Story* story);
    // Raises ConversionError when the text is not a patch.
    static void Apply(User& user, const std::string& patch);

    // The read time of `storyId` (with `wishId` empty) or the wish-list change of `wishId`.
    static std::string ChangesOf(const ProfileChanges& changes, const std::string& storyId,
                                 const std::string& wishId);
    static void ApplyChanges(ProfileChanges& changes, const std::string& patch);
};

}  // namespace kavlo
