/*
 * Returns the stored install id, or makes and stores a new one when the stored text has the wrong
 * length.
 */
#include "platform/analytics/InstallId.h"

#include "platform/prefs/PreferenceStore.h"
#include "platform/random/SecureRandom.h"

namespace kavlo {

namespace {
constexpr const char* InstallIdKey = "kavlo.installId";
constexpr size_t InstallIdLength = 24;
}  // namespace

std::string LoadOrCreateInstallId(PreferenceStore& prefs) {
    std::string id = prefs.GetString(InstallIdKey);
    // Only the length is checked, not the characters.
    if (id.size() == InstallIdLength) return id;
    id = SecureRandom::Text(InstallIdLength);
    prefs.SetString(InstallIdKey, id);
    return id;
}

}  // namespace kavlo
