#include "support/PostgresServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kavlo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path FindBinaries() {
    if (const char* env = std::getenv("KAVLO_PG_BIN"); env && *env) return env;
    fs::path best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (!fs::exists(bin / "initdb") || !fs::exists(bin / "postgres")) continue;
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion) {
            bestVersion = version;
            best = bin;
        }
    }
    return best;
}

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::string RandomHex(size_t bytes) {
    std::random_device random;
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        static const char digits[] = "0123456789abcdef";
        const unsigned v = random() & 0xff;
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

void ChownTree(const fs::path& root, uid_t uid, gid_t gid) {
    if (::chown(root.c_str(), uid, gid) != 0) return;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (::lchown(entry.path().c_str(), uid, gid) != 0) return;
}

}  // namespace

PostgresServer::PostgresServer() = default;

PostgresServer::~PostgresServer() { Stop(); }

PostgresServer& PostgresServer::Shared() {
    static PostgresServer server;
    return server;
}

bool PostgresServer::InCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

bool PostgresServer::Running() const {
    std::lock_guard lock(mutex_);
    return pid_ > 0;
}

bool PostgresServer::Start(std::string& why) {
    std::lock_guard lock(mutex_);
    if (pid_ > 0) return true;
    if (!folder_.empty()) return Launch(why);  // halted: started again on its data
    if (!failure_.empty()) {
        why = failure_;
        return false;
    }
    if (StartOnce(why)) return true;
    failure_ = why;
    return false;
}

pid_t PostgresServer::Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string logFile = (folder_ / "server.log").string();
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        if (dropPrivileges_) {
            if (setgroups(0, nullptr) != 0 || setgid(runGid_) != 0 || setuid(runUid_) != 0)
                _exit(126);
        }
        // The server ends with the test process, even when that one is killed.
        prctl(PR_SET_PDEATHSIG, SIGQUIT);
        if (getppid() != parent) _exit(125);
        if (chdir(folder_.c_str()) != 0) _exit(124);
        execv(args[0], args.data());
        _exit(127);
    }
    if (log >= 0) ::close(log);
    return pid;
}

bool PostgresServer::RunTool(const std::vector<std::string>& argv, std::string& why) {
    const pid_t pid = Spawn(argv);
    if (pid < 0) {
        why = "cannot start " + argv[0];
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            why = argv[0] + " did not finish: " + LogTail();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = argv[0] +
              (WIFEXITED(status) ? " exited with " + std::to_string(WEXITSTATUS(status))
                                 : " ended by signal " + std::to_string(WTERMSIG(status))) +
              ": " + LogTail();
        return false;
    }
    return true;
}

std::string PostgresServer::LogTail() const {
    std::ifstream in(folder_ / "server.log");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
    return text;
}

bool PostgresServer::StartOnce(std::string& why) {
    bin_ = FindBinaries();
    if (bin_.empty() || !fs::exists(bin_ / "initdb") || !fs::exists(bin_ / "postgres")) {
        why = bin_.empty()
                  ? "no PostgreSQL binaries in /usr/lib/postgresql/*/bin (package postgresql)"
                  : "no initdb and postgres in " + bin_.string() + " (KAVLO_PG_BIN)";
        return false;
    }
    char pattern[] = "/tmp/kavlo-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        why = "cannot create a temporary folder";
        return false;
    }
    folder_ = pattern;
    password_ = RandomHex(12);
    {
        std::ofstream pw(folder_ / "password");
        pw << password_ << "\n";
    }
    dropPrivileges_ = geteuid() == 0;
    if (dropPrivileges_) {
        const passwd* account = getpwnam("postgres");
        if (!account) account = getpwnam("nobody");
        if (!account) {
            why = "running as root, and there is no user postgres or nobody to run the server";
            return false;
        }
        runUid_ = account->pw_uid;
        runGid_ = account->pw_gid;
        ChownTree(folder_, runUid_, runGid_);
    }

    const fs::path data = folder_ / "data";
    if (!RunTool({(bin_ / "initdb").string(), "-D", data.string(), "-U", user_,
                  "--pwfile=" + (folder_ / "password").string(), "--auth-local=trust",
                  "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync",
                  "--no-instructions"},
                 why))
        return false;

    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeLoopbackPort();
        if (Launch(why)) return true;
        if (why.find("could not bind") == std::string::npos &&
            why.find("already in use") == std::string::npos)
            return false;  // only a port taken in between is worth another try
    }
    return false;
}

bool PostgresServer::Launch(std::string& why) {
    const fs::path data = folder_ / "data";
    pid_ = Spawn({(bin_ / "postgres").string(), "-D", data.string(), "-p", std::to_string(port_),
                  "-k", folder_.string(), "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off",
                  "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                  "max_connections=60", "-c", "log_min_messages=warning"});
    if (pid_ < 0) {
        why = "cannot start postgres";
        return false;
    }
    const std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) +
                             " dbname=postgres connect_timeout=2 user=" + user_;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (PQping(ping.c_str()) == PQPING_OK) return true;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why = "postgres ended at start: " + LogTail();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    why = "postgres did not accept connections in time: " + LogTail();
    return false;
}

void PostgresServer::EndProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);  // fast shutdown
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

void PostgresServer::Halt() {
    std::lock_guard lock(mutex_);
    EndProcess();
}

bool PostgresServer::Resume(std::string& why) {
    std::lock_guard lock(mutex_);
    if (pid_ > 0) return true;
    if (folder_.empty()) {
        why = "the server was never started";
        return false;
    }
    return Launch(why);
}

void PostgresServer::Stop() {
    std::lock_guard lock(mutex_);
    EndProcess();
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        folder_.clear();
    }
}

std::string PostgresServer::ConnectionString(const std::string& database) const {
    return "postgresql://" + user_ + ":" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" +
           database + "?connect_timeout=5";
}

std::string PostgresServer::Execute(const std::string& sql, const std::string& database) {
    PGconn* conn = PQconnectdb(ConnectionString(database).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test server: " + message);
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    const auto status = PQresultStatus(result);
    std::string value;
    std::string error;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0)
        value = PQgetvalue(result, 0, 0);
    else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        error = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(conn);
    if (!error.empty()) throw std::runtime_error(error);
    return value;
}

std::string PostgresServer::CreateDatabase(const std::string& prefix, std::string* why) {
    std::string name;
    {
        std::lock_guard lock(mutex_);
        name = prefix + "_" + std::to_string(++databases_) + "_" + RandomHex(3);
    }
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    try {
        Execute("CREATE DATABASE \"" + name + "\"");
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return "";
    }
    return ConnectionString(name);
}

}  // namespace kavlo::test
