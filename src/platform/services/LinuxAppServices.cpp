#include "platform/services/LinuxAppServices.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/log/Log.h"

extern char** environ;

namespace kavlo {
namespace fs = std::filesystem;

LinuxAppServices::LinuxAppServices(std::string persistentDataPath, DevicePlatform platform)
    : dataPath_(std::move(persistentDataPath)), platform_(platform) {}

bool HasDefaultRoute(const std::string& routeTable) {
    std::ifstream in(routeTable);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        const unsigned long f = std::stoul(flags, nullptr, 16);
        const bool up = (f & 0x1) != 0;
        if (destination == "00000000" && up && iface != "lo") return true;
    }
    return false;
}

bool LinuxAppServices::InternetReachable() const {
    if (reachable_) return *reachable_;
    return HasDefaultRoute();
}

bool LinuxAppServices::FileExists(const std::string& path) const {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool LinuxAppServices::DirectoryExists(const std::string& path) const {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool LinuxAppServices::CreateDirectory(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        Log::Error("Could not create the folder {0}: {1}", path, ec.message());
        return false;
    }
    return true;
}

void LinuxAppServices::OpenURL(const std::string& url) {
    if (record_) {
        openedUrls_.push_back(url);
        return;
    }
    pid_t pid = 0;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
        Log::Error("Could not open {0}: xdg-open is not available", url);
        return;
    }
    // Reap it in the background so no zombie is left; the desktop handles the URL.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace kavlo
