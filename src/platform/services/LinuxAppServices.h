#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/AppServices.h"

namespace kavlo {

// The desktop build's device services. The platform is "not iPhone" unless a test chooses one.
// Reachability: a default route over an interface that is up (read from /proc/net/route).
// OpenURL runs xdg-open without a shell, or only records the URL when recording is on (tests).
// CopyToClipboard uses the clipboard writer the window gives (SDL: X11 and Wayland alike) while
// the app has a window; without one it hands the text to wl-copy (Wayland) or xclip (X11) on
// their standard input, without a shell; or it only records the text when clipboard recording
// is on (tests).
class LinuxAppServices : public AppServices {
  public:
    explicit LinuxAppServices(std::string persistentDataPath,
                              DevicePlatform platform = DevicePlatform::Desktop);

    DevicePlatform Platform() const override { return platform_; }
    bool InternetReachable() const override;
    std::string PersistentDataPath() const override { return dataPath_; }
    bool FileExists(const std::string& path) const override;
    bool DirectoryExists(const std::string& path) const override;
    bool CreateDirectory(const std::string& path) override;
    int64_t FileSize(const std::string& path) const override;
    bool DeleteFile(const std::string& path) override;
    std::vector<char> InvalidPathChars() const override { return {'\0'}; }
    void OpenURL(const std::string& url) override;
    bool CopyToClipboard(const std::string& text) override;

    void SetPlatform(DevicePlatform platform) { platform_ = platform; }
    void SetReachabilityOverride(std::optional<bool> reachable) { reachable_ = reachable; }
    void RecordOpenedUrls(bool record) { record_ = record; }
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }
    void RecordClipboard(bool record) { recordClipboard_ = record; }
    // The window's clipboard (none: the session's tools). Returns false with why on failure.
    using ClipboardWriter = std::function<bool(const std::string& text, std::string& why)>;
    void SetClipboardWriter(ClipboardWriter writer) { clipboardWriter_ = std::move(writer); }
    const std::vector<std::string>& clipboardTexts() const { return clipboardTexts_; }

  private:
    std::string dataPath_;
    DevicePlatform platform_;
    std::optional<bool> reachable_;
    bool record_ = false;
    std::vector<std::string> openedUrls_;
    bool recordClipboard_ = false;
    ClipboardWriter clipboardWriter_;
    std::vector<std::string> clipboardTexts_;
};

// True when /proc/net/route (or the given file) lists a default route on an interface.
bool HasDefaultRoute(const std::string& routeTable = "/proc/net/route");

}  // namespace kavlo
