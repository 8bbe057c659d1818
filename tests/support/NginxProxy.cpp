#include "support/NginxProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/RunProgram.h"

namespace kavlo::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

bool Accepts(int port) {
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

// Replaces every match of `pattern` in `text`; false when there is none.
bool Replace(std::string& text, const std::string& pattern, const std::string& with,
             std::string& why) {
    const std::regex re(pattern);
    if (!std::regex_search(text, re)) {
        why = "docs/deployment.md's nginx block no longer has " + pattern;
        return false;
    }
    text = std::regex_replace(text, re, with);
    return true;
}

}  // namespace

constexpr const char* Program = "/usr/sbin/nginx";

NginxProxy::NginxProxy() = default;
NginxProxy::~NginxProxy() { Stop(); }

std::string NginxProxy::Configuration(const std::string& docText, const std::vector<int>& instances,
                                      std::string& why) const {
    const auto start = docText.find("```nginx\n");
    const auto end = start == std::string::npos ? start : docText.find("```\n", start + 9);
    if (end == std::string::npos) {
        why = "docs/deployment.md has no nginx block";
        return "";
    }
    std::string block = docText.substr(start + 9, end - start - 9);
    std::string upstreams;
    for (int port : instances) upstreams += "    server 127.0.0.1:" + std::to_string(port) + ";\n";
    const std::string dir = dir_.str();
    const std::string tls = "listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl http2;";
    if (!Replace(block, R"((    server 127\.0\.0\.1:\d+;\n)+)", upstreams, why) ||
        !Replace(block, R"(/var/cache/nginx/kavlo)", dir + "/cache", why) ||
        !Replace(block, R"(listen 443 ssl http2;)", tls, why) ||
        !Replace(block, R"(listen 80;)", "listen 127.0.0.1:" + std::to_string(plainPort_) + ";",
                 why) ||
        !Replace(block, R"(/etc/ssl/kavlo/\w+\.pem)", dir + "/server.crt", why) ||
        !Replace(block, R"(/etc/ssl/kavlo/\w+\.key)", dir + "/server.key", why))
        return "";
    std::ostringstream conf;
    conf << "daemon off;\nmaster_process on;\nworker_processes 2;\n"
         << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log warn;\n"
         << "events { worker_connections 1024; }\nhttp {\n    access_log off;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "    " << temp << "_temp_path " << dir << "/" << temp << ";\n";
    conf << block << "}\n";
    return conf.str();
}

bool NginxProxy::Start(const std::vector<int>& instances, std::string& why) {
    if (pid_ > 0) return true;
    const std::string program = Program;
    if (!Installed()) {
        why = "nginx is not installed";
        return false;
    }
    const char* source = std::getenv("KAVLO_SOURCE_DIR");
    const fs::path doc =
        fs::path(source ? source : KAVLO_SOURCE_DIR_FALLBACK) / "docs" / "deployment.md";
    const std::string docText = ReadWholeFile(doc);
    if (docText.empty()) {
        why = "cannot read " + doc.string();
        return false;
    }
    tlsPort_ = FreeLoopbackPort();
    plainPort_ = FreeLoopbackPort();
    // A self-signed certificate for the API's name: the client trusts exactly this one.
    const auto made = RunProgram(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", (dir_ / "server.key").string(),
         "-out", (dir_ / "server.crt").string(), "-days", "2", "-subj",
         std::string("/CN=") + ApiHost, "-addext", std::string("subjectAltName=DNS:") + ApiHost},
        {}, dir_.path());
    if (made.exit != 0) {
        why = "openssl could not make a certificate: " + made.err;
        return false;
    }
    const std::string conf = Configuration(docText, instances, why);
    if (conf.empty()) return false;
    std::ofstream(dir_ / "nginx.conf") << conf;
    const std::string file = (dir_ / "nginx.conf").string();
    const std::string prefix = dir_.str() + "/";
    const std::string errors = (dir_ / "error.log").string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-p"),
                               const_cast<char*>(prefix.c_str()),  const_cast<char*>("-e"),
                               const_cast<char*>(errors.c_str()),  const_cast<char*>("-c"),
                               const_cast<char*>(file.c_str()),    nullptr};
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        why = "fork failed";
        return false;
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // dies with the test, however the test ends
        if (getppid() != parent) _exit(1);
        const int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why = "nginx exited at start: " + ErrorLog();
            return false;
        }
        if (Accepts(tlsPort_)) return true;
        std::this_thread::sleep_for(20ms);
    }
    why = "nginx did not open its port in time: " + ErrorLog();
    Stop();
    return false;
}

void NginxProxy::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);  // fast shutdown; its workers end with the master
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool NginxProxy::Installed() { return access(Program, X_OK) == 0; }

std::string NginxProxy::ErrorLog() const { return ReadWholeFile(dir_ / "error.log"); }

}  // namespace kavlo::test
