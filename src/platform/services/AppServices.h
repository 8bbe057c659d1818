#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

enum class DevicePlatform { Android, IPhone, Desktop };

// What the app asks of the device: which platform it runs on, reachability, the persistent data
// folder, files and folders, opening a URL. Main thread unless said otherwise.
class AppServices {
  public:
    virtual ~AppServices() = default;

    virtual DevicePlatform Platform() const = 0;
    bool IsIPhone() const { return Platform() == DevicePlatform::IPhone; }
    bool IsAndroid() const { return Platform() == DevicePlatform::Android; }

    // Whether the device can reach the internet now (any thread).
    virtual bool InternetReachable() const = 0;
    // Absolute folder where downloaded episodes live; outlives the run.
    virtual std::string PersistentDataPath() const = 0;
    virtual bool FileExists(const std::string& path) const = 0;
    virtual bool DirectoryExists(const std::string& path) const = 0;
    // Creates the folder and any missing parents; false (and an error line) on failure.
    virtual bool CreateDirectory(const std::string& path) = 0;
    // The size in bytes of the file at `path`; -1 when there is no such file.
    virtual int64_t FileSize(const std::string& path) const = 0;
    // Removes the file at `path`; false (and an error line) when it is there and cannot be
    // removed, true when it is gone.
    virtual bool DeleteFile(const std::string& path) = 0;
    // Characters the platform forbids in paths.
    virtual std::vector<char> InvalidPathChars() const = 0;
    // Hands the URL to the desktop (or the store app on a phone).
    virtual void OpenURL(const std::string& url) = 0;
    // Puts the text on the desktop's clipboard; false (with an error line) where there is no
    // clipboard to reach. Phones have none here.
    virtual bool CopyToClipboard(const std::string& /*text*/) { return false; }
};

}  // namespace kavlo
