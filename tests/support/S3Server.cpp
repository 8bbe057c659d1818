/*
 * Runs a node program as a child process and gives a test its port and key pair. Start passes the
 * keys through the child's environment, then waits on the child's standard output for a line with
 * the port, so an endpoint is usable after Start has returned true. Stop closes the child's input,
 * terminates it and reaps it, and the destructor calls it too.
 */
#include "support/S3Server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <vector>

namespace kavlo::test {
namespace fs = std::filesystem;

namespace {

std::string RandomText(size_t length) {
    static const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string text;
    for (size_t i = 0; i < length; ++i) text += letters[device() % 62];
    return text;
}

fs::path ServerFolder() {
    // A variable that is set but empty counts as unset, so the path fixed at build time is used.
    if (const char* source = std::getenv("KAVLO_SOURCE_DIR"); source && *source)
        return fs::path(source) / "tests/support/s3server";
    return fs::path(KAVLO_SOURCE_DIR_FALLBACK) / "tests/support/s3server";
}

}  // namespace

S3Server::S3Server(std::string buckets)
    : buckets_(std::move(buckets)), keyId_("KT" + RandomText(14)), secret_(RandomText(32)) {}

S3Server::~S3Server() { Stop(); }

std::string S3Server::Endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string S3Server::VirtualHostEndpoint() const {
    return "http://s3.localhost:" + std::to_string(port_);
}

bool S3Server::Start(std::string& why) {
    if (pid_ > 0) return true;
    const fs::path folder = ServerFolder();
    if (!fs::exists(folder / "node_modules/@20minutes/s3rver")) {
        why = "the server's package is not installed in " + folder.string() +
              " (scripts/install-deps.sh installs it with npm)";
        return false;
    }
    int in[2], out[2];
    // Close-on-exec keeps the raw pipe ends out of node. The copies dup2 makes on 0 and 1 lose
    // that flag and so outlive execlp.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        why = "cannot make pipes";
        return false;
    }
    const fs::path objects = dir_.path() / "objects";
    fs::create_directories(objects);
    const std::string script = (folder / "serve.js").string();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        why = "cannot fork";
        return false;
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come. The changed
        // parent id reveals that.
        if (getppid() != parent) _exit(1);
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int log =
            open((dir_.path() / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) dup2(log, 2);
        setenv("KAVLO_TEST_S3_KEY_ID", keyId_.c_str(), 1);
        setenv("KAVLO_TEST_S3_SECRET", secret_.c_str(), 1);
        execlp("node", "node", script.c_str(), objects.c_str(), buckets_.c_str(), nullptr);
        // Ends a child that could not become node. Its end of the pipe closes, so the parent's
        // read returns 0 and Start fails without waiting out the deadline.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, the child's death would not show as end of file.
    close(out[1]);
    stdinFd_ = in[1];
    // "ready PORT" once it listens.
    std::string line;
    // One limit for the whole line: each round polls only for the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[128];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    if (line.rfind("ready ", 0) != 0) {
        std::ifstream log(dir_.path() / "server.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        why = "the server did not come up" + (text.empty() ? std::string() : ": " + text);
        Stop();
        return false;
    }
    // "ready 4568\n" leaves "4568\n", and stoi stops at the newline.
    port_ = std::stoi(line.substr(6));
    return true;
}

void S3Server::Stop() {
    if (stdinFd_ >= 0) {
        close(stdinFd_);
        // With both members reset to -1, a second Stop, such as the destructor's, does nothing.
        stdinFd_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

}  // namespace kavlo::test
