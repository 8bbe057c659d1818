#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kavlo::test {

// A throwaway PostgreSQL cluster on 127.0.0.1 for tests and benchmarks.
//
// Start() runs initdb into a fresh temporary folder, picks a free loopback port, puts the unix
// socket in that folder and starts `postgres` as a child process; the destructor (or Stop())
// stops it and removes the folder. The binaries are found in /usr/lib/postgresql/*/bin (the
// newest), or in $KAVLO_PG_BIN. Run as root, the cluster belongs to the unprivileged user
// "postgres" (or "nobody"), since PostgreSQL refuses to run as root. The cluster trusts local
// socket connections and asks for the superuser's password (scram-sha-256) over TCP; it runs
// with fsync off: its data is thrown away anyway.
//
// Typical use in a test (one cluster per test binary, one fresh database per test):
//     KAVLO_REQUIRE_POSTGRES();
//     std::string url = PostgresServer::Shared().CreateDatabase();
//     PostgresDocumentStore store({url});
class PostgresServer {
  public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // One server for the whole process, started on first Start() and stopped at exit.
    static PostgresServer& Shared();
    // Whether the environment variable CI is set: then a server that cannot start is a failure.
    static bool InCi();

    // Starts the server unless it runs; false with the reason (and the server's log) when it
    // cannot. A failed start is remembered: later calls fail at once with the same reason.
    bool Start(std::string& why);
    void Stop();
    bool Running() const;
    // A database outage: Halt() stops the server (fast shutdown, every connection ended) and
    // keeps its data; Resume() starts it again on the same port and returns once it accepts
    // connections.
    void Halt();
    bool Resume(std::string& why);

    int port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::filesystem::path& socketDir() const { return folder_; }

    // "postgresql://USER:PASSWORD@127.0.0.1:PORT/DATABASE?connect_timeout=5"
    std::string ConnectionString(const std::string& database = "postgres") const;
    // Creates a new empty database and returns its connection string; "" and `why` on failure.
    std::string CreateDatabase(const std::string& prefix = "test", std::string* why = nullptr);
    // Runs one SQL text as the superuser (test set-up: ending backends, counting rows). Returns
    // the first column of the first row, "" when none; throws std::runtime_error on failure.
    std::string Execute(const std::string& sql, const std::string& database = "postgres");

  private:
    bool StartOnce(std::string& why);
    bool Launch(std::string& why);  // postgres on port_, waited for
    void EndProcess();
    bool RunTool(const std::vector<std::string>& argv, std::string& why);
    pid_t Spawn(const std::vector<std::string>& argv);
    std::string LogTail() const;

    mutable std::mutex mutex_;
    std::filesystem::path bin_;
    std::filesystem::path folder_;
    std::string failure_;
    std::string user_ = "kavlo";
    std::string password_;
    int port_ = 0;
    pid_t pid_ = -1;
    uid_t runUid_ = 0;
    gid_t runGid_ = 0;
    bool dropPrivileges_ = false;
    int databases_ = 0;
};

}  // namespace kavlo::test

// In a GoogleTest test or SetUp: skips the test when the shared server cannot start, or fails it
// when the environment variable CI is set.
#define KAVLO_REQUIRE_POSTGRES()                                                    \
    do {                                                                            \
        std::string kavloPostgresWhy_;                                              \
        if (!::kavlo::test::PostgresServer::Shared().Start(kavloPostgresWhy_)) {    \
            if (::kavlo::test::PostgresServer::InCi())                              \
                FAIL() << "PostgreSQL test server could not start (CI is set): "    \
                       << kavloPostgresWhy_;                                        \
            else                                                                    \
                GTEST_SKIP() << "PostgreSQL test server could not start, skipped: " \
                             << kavloPostgresWhy_;                                  \
        }                                                                           \
    } while (0)
