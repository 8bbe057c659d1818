#pragma once

// A throwaway X server (Xvfb on a free display, no TCP) and the X clipboard read back with xclip.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace kavlo::test {

struct XServer {
    pid_t pid = 0;
    std::string display;  // ":N" once the server is ready; empty when it did not start
    std::string why;      // why it did not start, naming the server

    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            why = std::string("Xvfb: no pipe for its display number: ") + strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string program = "Xvfb", fd = "-displayfd", three = "3", tcp = "-nolisten", no = "tcp";
        char* argv[] = {program.data(), fd.data(), three.data(), tcp.data(), no.data(), nullptr};
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        answer_ = fds[0];
        if (spawned != 0) {
            pid = 0;
            why = std::string("Xvfb could not be started: ") + strerror(spawned);
            return;
        }
        // Xvfb writes the number and the newline apart; the pipe stays open for as long as the
        // server runs, since a write to a closed pipe would end it.
        std::string number;
        char c;
        ssize_t n;
        while ((n = read(answer_, &c, 1)) == 1 || (n < 0 && errno == EINTR))
            if (n == 1) {
                if (c == '\n') break;
                number += c;
            }
        if (n == 1 && !number.empty()) {
            display = ":" + number;
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
        why = "Xvfb did not start: it ended (" + Describe(status) + ") before naming its display";
    }
    ~XServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (answer_ >= 0) close(answer_);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // "" while the server runs, else how it ended (naming it).
    std::string Ended() {
        if (pid <= 0) return why.empty() ? "Xvfb is not running" : why;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return "";
        pid = 0;
        return "Xvfb on " + display + " ended (" + Describe(status) + ")";
    }

  private:
    int answer_ = -1;

    static std::string Describe(int status) {
        if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "status " + std::to_string(status);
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
