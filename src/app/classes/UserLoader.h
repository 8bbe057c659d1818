#pragma once

#include <string>

#include "app/classes/User.h"
#include "platform/prefs/PreferenceStore.h"

namespace kavlo {

// Turns the text stored under "userdata" into the profile the app goes on with, keeping a text
// that cannot be read so that the next save does not destroy the reader's only copy.
class UserLoader {
  public:
    struct Result {
        enum class Outcome {
            Loaded,      // the stored profile was read
            New,         // nothing stored (empty text or null): a new profile
            Unreadable,  // the text could not be read: kept aside, and a new profile
        };
        Outcome outcome = Outcome::New;
        User user;               // the profile to go on with, always present
        std::string error;       // Unreadable: why the text could not be read
        std::string backupPath;  // Unreadable: the file (or "preference key NAME") holding the
                                 // text; empty when it could not be kept anywhere
    };

    // Reads `storedText` (User::FromJson). When it cannot be read, the text is copied
    // unchanged to a new file "profile-backups/userdata-<UTC time>.json" in the persistent data
    // folder of `services.app`, or, when that fails, to the preference key
    // "userdata.unreadable-<UTC time>" of `services.prefs`; one error line gives the reason and
    // where the text is, and the result holds a new profile. Writes nothing to the "userdata" key
    // itself.
    static Result Load(const std::string& storedText, const PlatformServices& services);

    // Load of the stored text, then its patches applied in order (ProfilePatch), and the same
    // for the changes: the profile as of the last save. A patch that cannot be read is logged
    // and skipped.
    static Result LoadPatched(const PreferenceStore::Patched& profile,
                              const PreferenceStore::Patched& changes,
                              const PlatformServices& services);

    // The text stored under ProfileChanges::PrefsKey read back; one that cannot be read is
    // logged and gives no changes (the profile itself is whole without them).
    static ProfileChanges LoadChanges(const std::string& storedText);

    // The copy step alone: keeps `text` as described above and returns where (empty when it
    // could not be kept; the failure is logged).
    static std::string KeepUnreadableText(const std::string& text,
                                          const PlatformServices& services);
};

}  // namespace kavlo
