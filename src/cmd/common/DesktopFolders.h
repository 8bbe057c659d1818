#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kavlo {

// Where one run of the programs keeps its files, after the XDG base directories:
//   data    $XDG_DATA_HOME/kavlo (default ~/.local/share/kavlo) or --data-dir: preferences,
//           downloaded episodes, the embedded catalogue, the local bucket, the event log
//   config  $XDG_CONFIG_HOME/kavlo (default ~/.config/kavlo): config.json, read when no
//           --config is given
//   cache   $XDG_CACHE_HOME/kavlo (default ~/.cache/kavlo): the picture cache
//   state   $XDG_STATE_HOME/kavlo (default ~/.local/state/kavlo): the window size, the log; a
//           data folder other than the default one has its own under
//           state/folders/NAME-HASH (its folder's name and a hash of its path), so that two
//           instances for two folders keep apart
// An XDG variable that is unset, empty or not an absolute path is ignored (the standard's rule)
// and its default used. Every folder is absolute: a relative --data-dir is made absolute once,
// against the working folder at start.
struct DesktopFolders {
    std::filesystem::path data;
    std::filesystem::path config;
    std::filesystem::path cache;
    std::filesystem::path state;
    // Where this data folder's window size and log go (empty: `state`).
    std::filesystem::path folderState;

    // Reads a variable of the environment; null when unset.
    using Environment = std::function<const char*(const char* name)>;

    // `dataDir`: the --data-dir flag when given. `home`: the user's home folder when the
    // environment has no HOME (the password database's entry).
    static DesktopFolders Resolve(const Environment& environment,
                                  const std::optional<std::filesystem::path>& dataDir,
                                  const std::filesystem::path& workingFolder,
                                  const std::filesystem::path& home);
    // From this process's environment, working folder and user.
    static DesktopFolders FromProcess(const std::optional<std::filesystem::path>& dataDir);
    // Everything inside one data folder (the layout before the XDG folders; tests).
    static DesktopFolders InsideDataFolder(const std::filesystem::path& data);

    // config/config.json
    std::filesystem::path ConfigFile() const { return config / "config.json"; }
    // cache/pictures
    std::filesystem::path PictureCache() const { return cache / "pictures"; }
    // The data folder's state folder: folderState, or state.
    const std::filesystem::path& FolderState() const {
        return folderState.empty() ? state : folderState;
    }
    // FolderState()/window-size
    std::filesystem::path WindowSizeFile() const { return FolderState() / "window-size"; }
    // FolderState()/kavlo.log
    std::filesystem::path LogFile() const { return FolderState() / "kavlo.log"; }
};

}  // namespace kavlo
