#pragma once

#include <string>

namespace kavlo {

class PreferenceStore;

// The id of this install, which every analytics event carries: 24 random letters and digits,
// made on first use and kept in the preference store under "kavlo.installId". Erasing the
// preferences (the app's deleteAll switch) makes the next start a new install. Main thread.
std::string LoadOrCreateInstallId(PreferenceStore& prefs);

}  // namespace kavlo
