/*
 * Works out the folders for one run from the environment, the data folder flag, the working folder
 * and the user's home. FromProcess gathers these from the system and hands them to Resolve, which
 * reads the environment only through the function it is given and so can run on made-up values. A
 * data folder other than the default also gets a state folder of its own. Paths are handled as
 * text: nothing is created here and no symbolic link is followed.
 */
#include "cmd/common/DesktopFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kavlo {

namespace fs = std::filesystem;

namespace {

// $NAME/kavlo when NAME holds an absolute path, else HOME/FALLBACK/kavlo.
fs::path BaseFolder(const DesktopFolders::Environment& environment, const char* name,
                    const fs::path& home, const char* fallback) {
    const char* value = environment(name);
    if (value && *value && fs::path(value).is_absolute()) return fs::path(value) / "kavlo";
    return home / fallback / "kavlo";
}

fs::path HomeFolder(const DesktopFolders::Environment& environment, const fs::path& home) {
    const char* value = environment("HOME");
    // Follows the same rule as the XDG variables: a relative or empty HOME is passed over for the
    // given home.
    if (value && *value && fs::path(value).is_absolute()) return value;
    return home;
}

// The state folder of a data folder that is not the default: its name (letters, digits, ".", "-"
// and "_"; anything else "_") and a 64-bit FNV-1a hash of its whole path.
fs::path FolderStateName(const fs::path& given) {
    // The path is normalised first so that spellings such as "/srv/x/../books/" and "/srv/books"
    // give one name and one hash.
    fs::path data = given.lexically_normal();
    if (data.filename().empty()) data = data.parent_path();  // "a/b/" is "a/b"
    std::string name = data.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    uint64_t hash = 0xcbf29ce484222325ull;
    // The hash covers the real path, not the cleaned name, so "/srv/a b" and "/srv/a_b" both start
    // with "a_b" but get different hashes. Changing this calculation would make existing folders
    // lose their saved state.
    for (unsigned char c : data.string()) hash = (hash ^ c) * 0x100000001b3ull;
    // Sixteen hexadecimal digits and the closing zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // The root folder has no file name, so its state folder starts with "data".
    return (name.empty() ? std::string("data") : name) + "-" + hex;
}

}  // namespace

DesktopFolders DesktopFolders::Resolve(const Environment& environment,
                                       const std::optional<fs::path>& dataDir,
                                       const fs::path& workingFolder, const fs::path& home) {
    const fs::path user = HomeFolder(environment, home);
    DesktopFolders folders;
    if (dataDir && !dataDir->empty())
        folders.data = (workingFolder / *dataDir).lexically_normal();
    else
        folders.data = BaseFolder(environment, "XDG_DATA_HOME", user, ".local/share");
    folders.config = BaseFolder(environment, "XDG_CONFIG_HOME", user, ".config");
    folders.cache = BaseFolder(environment, "XDG_CACHE_HOME", user, ".cache");
    folders.state = BaseFolder(environment, "XDG_STATE_HOME", user, ".local/state");
    // Worked out even when a folder was given, so that naming the default folder explicitly still
    // counts as the default and shares its state.
    const fs::path defaultData = BaseFolder(environment, "XDG_DATA_HOME", user, ".local/share");
    const auto same = [](fs::path a, fs::path b) {
        a = a.lexically_normal();
        b = b.lexically_normal();
        // Normalising keeps a closing slash, which would make "/d/kavlo/" and "/d/kavlo" unequal.
        if (a.filename().empty()) a = a.parent_path();
        if (b.filename().empty()) b = b.parent_path();
        return a == b;
    };
    if (!same(folders.data, defaultData))
        folders.folderState = folders.state / "folders" / FolderStateName(folders.data);
    return folders;
}

DesktopFolders DesktopFolders::FromProcess(const std::optional<fs::path>& dataDir) {
    fs::path home = "/";
    // The path is copied from the entry at once, because a later getpwuid call may overwrite the
    // storage it points to.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
    std::error_code ec;
    // The error code form doesn't throw when the working folder can't be read, for instance
    // because it was deleted; "/" then stands in.
    fs::path working = fs::current_path(ec);
    if (ec) working = "/";
    return Resolve([](const char* name) { return std::getenv(name); }, dataDir, working, home);
}

DesktopFolders DesktopFolders::InsideDataFolder(const fs::path& data) {
    // folderState stays empty, so the window size and the log lie directly in the data folder.
    DesktopFolders folders;
    folders.data = data;
    folders.config = data;
    folders.cache = data;
    folders.state = data;
    return folders;
}

}  // namespace kavlo
