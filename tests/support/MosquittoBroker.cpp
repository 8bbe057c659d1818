/*
 * Runs a real mosquitto broker as a child process on a loopback port for the length of a test.
 * Start finds the program, picks a port, writes the configuration, forks, and then polls until the
 * port accepts a connection or the child exits. The port and the folder stay the same over Stop
 * and Start, so Restart brings the broker back at the same address with its password file and
 * stored data. Failures come back as false with the reason in why, including the broker's own log
 * where that helps. MakeCertificates stands apart and produces the files for a TLS listener.
 */
#include "support/MosquittoBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kavlo::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Tries the folders of PATH in order and then the sbin folders, which the PATH of an ordinary user
// often lacks. Gives a full path, as execv needs because it does not search PATH, or "" when
// nothing is found.
std::string FindProgram(const std::string& name) {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream s(path);
        std::string folder;
        while (std::getline(s, folder, ':'))
            if (!folder.empty()) folders.push_back(folder);
    }
    for (const char* extra : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) folders.push_back(extra);
    for (const auto& folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A completed connection is the proof that the broker is listening. The connection is closed at
// once and sends nothing.
bool PortAccepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Runs `argv` to its end with its output in `log`; its exit status, or -1.
int Run(const std::vector<std::string>& args, const fs::path& log) {
    // The pointers borrow the strings of args, which outlive the call. The array is built before
    // the fork because a child of a process with several threads should not allocate memory before
    // exec.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied
        // from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A program ended by a signal has no exit status and counts as -1, so callers need only
    // compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

MosquittoBroker::MosquittoBroker() : MosquittoBroker(Options{}) {}
MosquittoBroker::MosquittoBroker(Options options) : options_(std::move(options)) {}
// The body runs before the members are destroyed, so the broker has ended while its folder still
// exists.
MosquittoBroker::~MosquittoBroker() { Stop(); }

int MosquittoBroker::ReservePort() {
    // A port once chosen is kept, so clients find a restarted broker at the same address. After a
    // failure port_ is still 0 and the next call tries again.
    if (port_ != 0) return port_;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free one, and getsockname then tells which. The socket is
    // closed again because mosquitto has to bind the port itself.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port_ = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return port_;
}

bool MosquittoBroker::WriteConfiguration(std::string& why) {
    std::ofstream conf(dir_ / "mosquitto.conf");
    // The broker drops to this user when started as root; naming ourselves keeps it the owner
    // of its temporary folder.
    const passwd* me = getpwuid(geteuid());
    if (me) conf << "user " << me->pw_name << "\n";
    conf << "per_listener_settings false\n";
    conf << "listener " << port_ << " 127.0.0.1\n";
    // These options apply to the listener named before them, so they must follow the listener
    // line.
    if (!options_.certFile.empty())
        conf << "certfile " << options_.certFile << "\nkeyfile " << options_.keyFile << "\n";
    if (options_.username.empty()) {
        conf << "allow_anonymous true\n";
    } else {
        const fs::path passwords = dir_ / "passwords";
        // The file is made once and kept for later starts, since -c would create it anew each
        // time.
        if (!fs::exists(passwords)) {
            const std::string tool = FindProgram("mosquitto_passwd");
            if (tool.empty()) {
                why = "mosquitto_passwd is not installed";
                return false;
            }
            if (Run({tool, "-c", "-b", passwords.string(), options_.username, options_.password},
                    dir_ / "passwd.log") != 0) {
                why = "mosquitto_passwd failed";
                return false;
            }
            chmod(passwords.c_str(), 0600);
        }
        conf << "allow_anonymous false\npassword_file " << passwords.string() << "\n";
    }
    if (options_.persistence)
        conf << "persistence true\npersistence_location " << dir_.str() << "/\n";
    else
        conf << "persistence false\n";
    conf << "log_dest file " << (dir_ / "mosquitto.log").string() << "\n";
    conf << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    // Closing first flushes the buffer, so the check below also sees a write that fails only at
    // that point, as on a full disk.
    conf.close();
    if (!conf) {
        why = "cannot write the broker's configuration";
        return false;
    }
    return true;
}

bool MosquittoBroker::Start(std::string& why) {
    if (running()) return true;
    const std::string program = FindProgram("mosquitto");
    if (program.empty()) {
        why = "the mosquitto program is not installed";
        return false;
    }
    if (ReservePort() == 0) {
        why = "no free loopback port";
        return false;
    }
    if (!WriteConfiguration(why)) return false;

    const std::string conf = (dir_ / "mosquitto.conf").string();
    const std::string output = (dir_ / "stdout.log").string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-c"),
                               const_cast<char*>(conf.c_str()), nullptr};
    // Read before the fork so the child can tell whether its parent is still the same process.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        why = "fork failed";
        return false;
    }
    if (pid_ == 0) {
        // Dies with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test ended between the fork and the prctl call, the signal would never come, so
        // the child checks and leaves by itself. The signal is tied to the thread that forked, so
        // Start must be called on a thread that outlives the broker.
        if (getppid() != parent) _exit(1);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Looked at before the port, so a broker that gives up at once is reported with its log
        // instead of after 10 seconds. The child is reaped here, and pid_ is cleared so that no
        // later signal goes to a reused process id.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why = "mosquitto exited at start: " + LogText();
            return false;
        }
        if (PortAccepts(port_)) return true;
        std::this_thread::sleep_for(20ms);
    }
    why = "mosquitto did not open port " + std::to_string(port_) + " in time: " + LogText();
    Stop();
    return false;
}

void MosquittoBroker::Stop() {
    if (!running()) return;
    // SIGTERM lets mosquitto shut down in order and save its database when persistence is on. It
    // gets 250 tries of 20 ms, about 5 seconds, before SIGKILL, and the last waitpid leaves no
    // zombie.
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool MosquittoBroker::Restart(std::string& why) {
    Stop();
    return Start(why);
}

bool MosquittoBroker::MakeCertificates(const fs::path& folder, std::string& why,
                                       const std::string& serverName) {
    const std::string openssl = FindProgram("openssl");
    if (openssl.empty()) {
        why = "the openssl program is not installed";
        return false;
    }
    // The IP entry makes openssl refuse a serverName that is not an address, so pass one such as
    // 127.0.0.1. The temporary stream is closed at the end of this statement, before openssl reads
    // the file.
    std::ofstream(folder / "server.ext")
        << "subjectAltName=IP:" << serverName << ",DNS:" << serverName << "\n";
    auto f = [&](const char* name) { return (folder / name).string(); };
    // The order matters: the first step makes the CA, the second the server's key and request, and
    // the third signs that request with the CA. With -nodes the keys have no passphrase, so
    // openssl never stops to ask for one.
    const std::vector<std::vector<std::string>> steps = {
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", f("ca.key"), "-out", f("ca.crt"), "-days", "2", "-subj",
         "/CN=kavlo-test-ca"},
        {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", f("server.key"), "-out", f("server.csr"), "-subj", "/CN=" + serverName},
        {openssl, "x509", "-req", "-in", f("server.csr"), "-CA", f("ca.crt"), "-CAkey", f("ca.key"),
         "-CAcreateserial", "-out", f("server.crt"), "-days", "2", "-extfile", f("server.ext")},
    };
    for (const auto& step : steps) {
        if (Run(step, folder / "openssl.log") != 0) {
            // Run appends to the log, so the text also holds the output of the steps before the
            // failed one.
            std::ifstream in(folder / "openssl.log");
            std::stringstream s;
            s << in.rdbuf();
            why = "openssl failed: " + s.str();
            return false;
        }
    }
    return true;
}

std::string MosquittoBroker::LogText() const {
    std::string text;
    for (const char* name : {"stdout.log", "mosquitto.log"}) {
        // A file that does not exist yet adds nothing, so this can be called before the broker has
        // written its log.
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    return text;
}

}  // namespace kavlo::test
