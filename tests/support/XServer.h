/*
 * Starts Xvfb for a test and reads clipboard text through xclip. The constructor blocks until the
 * server reports its display number over a pipe, and the destructor ends and reaps it. An empty
 * `display` means no server came up. ReadClipboard takes no server: xclip finds its display
 * through this process's environment.
 */
#pragma once

// A throwaway X server (Xvfb on a free display, no TCP) and the X clipboard read back with xclip.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace kavlo::test {

struct XServer {
    pid_t pid = 0;
    std::string display;

    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb writes the display number it chose to descriptor 3, as -displayfd tells it.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string program = "Xvfb", fd = "-displayfd", three = "3", tcp = "-nolisten", no = "tcp";
        char* argv[] = {program.data(), fd.data(), three.data(), tcp.data(), no.data(), nullptr};
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, the read below ends if Xvfb exits without reporting.
        close(fds[1]);
        if (spawned != 0) {
            pid = 0;
            close(fds[0]);
            return;
        }
        std::array<char, 32> buffer{};
        const ssize_t n = read(fds[0], buffer.data(), buffer.size() - 1);  // "N\n" once ready
        close(fds[0]);
        // "99\n" becomes ":99". The buffer is zeroed and its last byte is not read into, so
        // strcspn() stops even without a newline.
        if (n > 0) display = ":" + std::string(buffer.data(), strcspn(buffer.data(), "\n"));
    }
    ~XServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
};

// Returns an empty string when xclip fails or the clipboard is empty.
inline std::string ReadClipboard() {
    std::string out;
    if (FILE* in = popen("xclip -o -selection clipboard 2>/dev/null", "r")) {
        std::array<char, 256> buffer{};
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), in)) > 0) out.append(buffer.data(), n);
        pclose(in);
    }
    return out;
}

}  // namespace kavlo::test
