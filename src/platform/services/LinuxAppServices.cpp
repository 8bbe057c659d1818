/*
 * Answers device questions on Linux from the file system and the kernel's route table, and passes
 * links and clipboard text to desktop programs. The file calls use the error_code forms, so a file
 * system failure becomes a return value instead of an exception. OpenURL and CopyToClipboard look
 * at their recording flags first; otherwise, unless a clipboard writer is set, they start a
 * program and leave a detached thread to wait for it. True from that last path means that the
 * program started, not that it finished its work.
 */
#include "platform/services/LinuxAppServices.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/log/Log.h"

// POSIX leaves this declaration to the program. Passing it on gives the child the display
// variables it needs to find the session.
extern char** environ;

namespace kavlo {
namespace fs = std::filesystem;

LinuxAppServices::LinuxAppServices(std::string persistentDataPath, DevicePlatform platform)
    : dataPath_(std::move(persistentDataPath)), platform_(platform) {}

bool HasDefaultRoute(const std::string& routeTable) {
    // A file that cannot be opened yields no lines, so the answer is then false.
    std::ifstream in(routeTable);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        const unsigned long f = std::stoul(flags, nullptr, 16);
        const bool up = (f & 0x1) != 0;
        // The all-zero hexadecimal destination is the default route. The line "eth0 00000000
        // 0102A8C0 0003" has flags 3, whose bit 0x1 is set, so it returns true.
        if (destination == "00000000" && up && iface != "lo") return true;
    }
    return false;
}

bool LinuxAppServices::InternetReachable() const {
    // Tests whether an override is present, not its value, so an override of false counts too.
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

int64_t LinuxAppServices::FileSize(const std::string& path) const {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return -1;
    const auto size = std::filesystem::file_size(path, error);
    // The file may vanish after the check above, so file_size can still fail.
    return error ? -1 : static_cast<int64_t>(size);
}

bool LinuxAppServices::DeleteFile(const std::string& path) {
    std::error_code error;
    // Removing a path that does not exist sets no error, so this returns true for it.
    std::filesystem::remove(path, error);
    if (error) {
        Log::Error("Could not remove {0}: {1}", path, error.message());
        return false;
    }
    return true;
}

bool LinuxAppServices::CreateDirectory(const std::string& path) {
    std::error_code ec;
    // Creates missing parents as well; a folder that already exists is no error.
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
    // The URL is one argument of its own, so characters special to a shell have no effect. The
    // cast only fits the signature; the strings are not changed.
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

bool LinuxAppServices::CopyToClipboard(const std::string& text) {
    if (recordClipboard_) {
        clipboardTexts_.push_back(text);
        return true;
    }
    // A writer's failure is final: the session's tools are not tried after it.
    if (clipboardWriter_) {
        std::string why;
        if (clipboardWriter_(text, why)) return true;
        Log::Error("Could not copy to the clipboard: {0}", why);
        return false;
    }
    // The session's own clipboard tool: wl-copy under Wayland, xclip under X11.
    std::vector<std::string> args;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    // Wayland goes first because such sessions often set DISPLAY too, for X11 programs.
    if (wayland && *wayland) {
        args = {"wl-copy"};
    } else if (x11 && *x11) {
        args = {"xclip", "-selection", "clipboard"};
    } else {
        Log::Error("Could not copy to the clipboard: no desktop session");
        return false;
    }
    // The text reaches the tool's standard input from an in-memory file: nothing can block or
    // break a pipe, and the text never passes through a shell or an argument list.
    const int input = memfd_create("kavlo-clipboard", MFD_CLOEXEC);
    // Writing leaves the file position at the end, and the child shares that position, so without
    // the rewind the tool would read nothing.
    if (input < 0 || write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        lseek(input, 0, SEEK_SET) != 0) {
        if (input >= 0) close(input);
        Log::Error("Could not copy to the clipboard: no memory file");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard input stays open in the started tool, while MFD_CLOEXEC closes the
    // original descriptor there.
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own descriptor by now, so this closes only the parent's.
    close(input);
    if (spawned != 0) {
        Log::Error("Could not copy to the clipboard: {0} is not available", args[0]);
        return false;
    }
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace kavlo
