#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/classes/UserLoader.h"
#include "app/util/Const.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/services/Platform.h"
#include "support/TempDir.h"

extern char** environ;

namespace kavlo::test {

// The test's environment for a built program: no display, no session bus, no configured store,
// and XDG folders of the test's own (in `dir`), with `extra` entries added.
inline std::vector<std::string> KavloEnvironment(const TempDir& dir,
                                                 std::vector<std::string> extra = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "KAVLO_STORE_URL" &&
            name.rfind("XDG_", 0) != 0 && name != "DBUS_SESSION_BUS_ADDRESS")
            environment.push_back(entry);
    }
    for (const char* folder : {"CONFIG", "CACHE", "STATE"})
        environment.push_back(std::string("XDG_") + folder +
                              "_HOME=" + (dir / (std::string("xdg-") + folder)).string());
    for (auto& e : extra) environment.push_back(std::move(e));
    return environment;
}

// The page of `episode` of `story` stored in the data folder's profile (zero-based), -1 when
// none is stored.
inline int StoredPage(const std::filesystem::path& data, const std::string& story,
                      const std::string& episode) {
    FilePreferenceStore prefs(data / "prefs.json");
    const User user = UserLoader::LoadPatched(prefs.GetPatched(Const::PrefsKey),
                                              prefs.GetPatched(ProfileChanges::PrefsKey), {})
                          .user;
    const User::Story* record = user.GetStory(story);
    return record && record->GetEpisode(episode) ? user.GetPage(story, episode) : -1;
}

}  // namespace kavlo::test
