/*
 * Turns stored profile text into the profile the app goes on with, and copies aside text that
 * cannot be parsed. Load parses the text and, on a ConversionError, passes it to
 * KeepUnreadableText, which tries a new file in the data folder first and the preference store
 * second. LoadPatched builds on Load: the change times come next, then the saved patches in their
 * stored order. ConversionError is caught separately at each of these steps, so one unreadable
 * piece does not stop the pieces after it.
 */
#include "app/classes/UserLoader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/classes/ProfilePatch.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/services/AppServices.h"
#include "platform/services/Platform.h"

namespace kavlo {

namespace fs = std::filesystem;

namespace {

// Gives the current UTC time without colons or spaces, so it fits in a file name and sorts by
// time: 7:08:09 on 5 March 2024 becomes "20240305T070809Z". Two calls within one second give the
// same text, which is why KeepInDataFolder can add a number.
std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Writes `text` to a file that did not exist before, flushed to the disk. Returns the error
// text, or "" on success (a failed write leaves no file behind).
std::string WriteNewFile(const fs::path& file, const std::string& text) {
    // O_EXCL makes the open fail when the name is already taken, so an earlier backup is not
    // overwritten. Mode 0600 leaves the file readable by its owner only.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    size_t done = 0;
    std::string error;
    // One write may take less than it was given, so the loop goes on from `done`: if 4096 of 10000
    // bytes were taken, the next call offers the other 5904. An interrupted call (EINTR) neither
    // advances nor counts as an error, and is simply repeated.
    while (done < text.size() && error.empty()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) error = std::strerror(errno);
        if (n > 0) done += static_cast<size_t>(n);
    }
    // A successful write may still sit in the system's cache; fsync waits until it is passed to
    // the disk and can report an error that write did not.
    if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
    ::close(fd);
    // Reached only after the exclusive open succeeded, so the file removed here is the partial one
    // created above and not an older backup.
    if (!error.empty()) ::unlink(file.c_str());
    return error;
}

// Keeps the text in the data folder; returns the file, or "" with `failure` set.
std::string KeepInDataFolder(const AppServices* app, const std::string& text,
                             std::string& failure) {
    if (!app || app->PersistentDataPath().empty()) {
        failure = "there is no data folder";
        return "";
    }
    const fs::path folder = fs::path(app->PersistentDataPath()) / "profile-backups";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        failure = fmt::format("cannot create {0}: {1}", folder.string(), ec.message());
        return "";
    }
    const std::string stamp = UtcStamp();
    // The first name has no number, the later ones run from "-2" to "-99", so at most 99 names are
    // tried for one stamp.
    for (int n = 1; n < 100; ++n) {
        const fs::path file = folder / (n == 1 ? fmt::format("userdata-{0}.json", stamp)
                                               : fmt::format("userdata-{0}-{1}.json", stamp, n));
        const std::string error = WriteNewFile(file, text);
        if (error.empty()) {
            // Syncing the folder makes the new file's directory entry durable too. The result is
            // not checked, because the content has already been written and synced.
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return file.string();
        }
        // A file that is there after the failure means the name was taken, so the next number is
        // tried. If there is none, the cause is something else, such as a full disk, and another
        // name would not help.
        if (!fs::exists(file, ec)) {
            failure = fmt::format("cannot write {0}: {1}", file.string(), error);
            return "";
        }
    }
    failure = "too many backups in " + folder.string();
    return "";
}

}  // namespace

std::string UserLoader::KeepUnreadableText(const std::string& text,
                                           const PlatformServices& services) {
    std::string failure;
    std::string file = KeepInDataFolder(services.app, text, failure);
    if (!file.empty()) return file;

    PreferenceStore* prefs = services.prefs;
    if (prefs) {
        const std::string key = std::string(Const::PrefsKey) + ".unreadable-" + UtcStamp();
        prefs->SetString(key, text);
        // The key is reported only after the store gives back exactly the same text, so the
        // returned place really holds the copy.
        if (prefs->HasKey(key) && prefs->GetString(key) == text) return "preference key " + key;
    }
    Log::Error("The unreadable reader profile could not be kept: {0}", failure);
    return "";
}

UserLoader::Result UserLoader::Load(const std::string& storedText,
                                    const PlatformServices& services) {
    // The result starts as a new profile with outcome New. When FromJson returns nothing, it is
    // returned as it stands, with no branch of its own.
    Result result{.user = User(services)};
    try {
        if (auto user = User::FromJson(storedText, services.app)) {
            result.outcome = Result::Outcome::Loaded;
            result.user = std::move(*user);
        }
        return result;
    } catch (const ConversionError& e) {
        result.outcome = Result::Outcome::Unreadable;
        result.error = e.what();
    }
    // Reached only after a ConversionError, as the try block returns otherwise. The user in the
    // result is still the new profile made at the top.
    result.backupPath = KeepUnreadableText(storedText, services);
    if (result.backupPath.empty())
        Log::Error(
            "The stored reader profile could not be read ({0}) and could not be kept; a "
            "new profile is used",
            result.error);
    else
        Log::Error(
            "The stored reader profile could not be read ({0}); the text was kept in {1} "
            "and a new profile is used",
            result.error, result.backupPath);
    return result;
}

UserLoader::Result UserLoader::LoadPatched(const PreferenceStore::Patched& profile,
                                           const PreferenceStore::Patched& changes,
                                           const PlatformServices& services) {
    Result result = Load(profile.text, services);
    // The stored change times describe the stored profile, so they are read only when that profile
    // was loaded. This assignment replaces the whole set and must come before the change patches
    // below, or it would wipe them out.
    if (result.outcome == Result::Outcome::Loaded) result.user.changes = LoadChanges(changes.text);
    // The try block is inside the loop, so the patches after an unreadable one are still applied.
    // The loop runs for every outcome: with an empty base text the patches go onto the new
    // profile.
    for (const std::string& patch : profile.patches) {
        try {
            ProfilePatch::Apply(result.user, patch);
        } catch (const ConversionError& e) {
            Log::Error(
                "A saved change of the reader profile could not be read ({0}); it is left out",
                e.what());
        }
    }
    for (const std::string& patch : changes.patches) {
        try {
            ProfilePatch::ApplyChanges(result.user.changes, patch);
        } catch (const ConversionError& e) {
            Log::Error(
                "A saved change time of the reader profile could not be read ({0}); it is "
                "left out",
                e.what());
        }
    }
    return result;
}

ProfileChanges UserLoader::LoadChanges(const std::string& storedText) {
    try {
        if (auto changes = ProfileChanges::FromJson(storedText)) return std::move(*changes);
    } catch (const ConversionError& e) {
        Log::Error("The reader profile's change times could not be read ({0}); they start again",
                   e.what());
    }
    // Reached both when FromJson finds nothing and after a fault; only the fault is logged.
    return ProfileChanges{};
}

}  // namespace kavlo
