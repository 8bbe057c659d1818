/*
 * Runs the server binary as a child process for tests that need a real service. The constructor
 * spawns it with its output in a log file, then polls that file until the port appears, so the URL
 * is usable once the port is non-zero. Stopping ends and reaps the child, and destruction does the
 * same if that has not happened yet.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/RunProgram.h"

namespace kavlo::test {

// A kavlo-server process on 127.0.0.1: started with `serve`, its port read from its first line,
// stopped with SIGTERM.
class ServiceProcess {
  public:
    ServiceProcess(const std::filesystem::path& folder, std::vector<std::string> environment,
                   int port = 0)
        : log_(folder / ("kavlo-server-" + std::to_string(counter_++) + ".log")) {
        std::vector<std::string> args = {KAVLO_SERVER_BIN, "serve", "--port", std::to_string(port)};
        std::vector<char*> argv, envp;
        // These pointers refer into the strings of args and environment, which must stay unchanged
        // until the spawn returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // Comes after the open, so that stderr joins stdout in the log.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        const std::regex listening(R"(listening on [0-9.]+:([0-9]+))");
        // Waits about 10 seconds at most (200 polls of 50 ms); after a failed spawn or a timeout
        // the port stays 0, which callers check.
        for (int i = 0; i < 200 && pid_ > 0 && port_ == 0; ++i) {
            std::smatch m;
            const std::string text = ReadWholeFile(log_);
            if (std::regex_search(text, m, listening))
                port_ = std::stoi(m[1]);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~ServiceProcess() { Stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    void Stop() {
        // Also keeps -1 away from kill, where it would signal every process the user may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    int port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Log() const { return ReadWholeFile(log_); }

  private:
    // Gives each instance its own log name, so servers sharing a folder do not truncate each
    // other's log.
    static inline int counter_ = 0;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace kavlo::test
