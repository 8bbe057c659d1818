/*
 * Works out the folders of one run from environment variables, the user's home and an optional
 * data folder. FromProcess gathers the real inputs and hands them to Resolve, which reads
 * variables only through the function it is given. No folder is created here.
 */
#include "cmd/common/DesktopFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kavlo {

namespace fs = std::filesystem;

namespace {

// $NAME/kavlo when NAME holds an absolute path, else HOME/FALLBACK/kavlo.
fs::path BaseFolder(const DesktopFolders::Environment& environment, const char* name,
                    const fs::path& home, const char* fallback) {
    const char* value = environment(name);
    // With XDG_CACHE_HOME set to /var/c the result is /var/c/kavlo; set to c, it is ignored and
    // home/.cache/kavlo is used.
    if (value && *value && fs::path(value).is_absolute()) return fs::path(value) / "kavlo";
    return home / fallback / "kavlo";
}

fs::path HomeFolder(const DesktopFolders::Environment& environment, const fs::path& home) {
    const char* value = environment("HOME");
    if (value && *value && fs::path(value).is_absolute()) return value;
    return home;
}

}  // namespace

DesktopFolders DesktopFolders::Resolve(const Environment& environment,
                                       const std::optional<fs::path>& dataDir,
                                       const fs::path& workingFolder, const fs::path& home) {
    const fs::path user = HomeFolder(environment, home);
    DesktopFolders folders;
    // Joining keeps an absolute right-hand path as it is, so only a relative one gains the working
    // folder: /home/u and ../d give /home/d. The other three folders do not follow this flag.
    if (dataDir && !dataDir->empty())
        folders.data = (workingFolder / *dataDir).lexically_normal();
    else
        folders.data = BaseFolder(environment, "XDG_DATA_HOME", user, ".local/share");
    folders.config = BaseFolder(environment, "XDG_CONFIG_HOME", user, ".config");
    folders.cache = BaseFolder(environment, "XDG_CACHE_HOME", user, ".cache");
    folders.state = BaseFolder(environment, "XDG_STATE_HOME", user, ".local/state");
    return folders;
}

DesktopFolders DesktopFolders::FromProcess(const std::optional<fs::path>& dataDir) {
    fs::path home = "/";
    // The text is copied at once, because getpwuid may reuse its storage on a later call.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
    // With an error code, a working folder that has been deleted does not throw, and the root
    // stands in for it.
    std::error_code ec;
    fs::path working = fs::current_path(ec);
    if (ec) working = "/";
    return Resolve([](const char* name) { return std::getenv(name); }, dataDir, working, home);
}

DesktopFolders DesktopFolders::InsideDataFolder(const fs::path& data) {
    DesktopFolders folders;
    folders.data = data;
    folders.config = data;
    folders.cache = data;
    folders.state = data;
    return folders;
}

}  // namespace kavlo
