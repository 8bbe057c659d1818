#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace kavlo::test {

// A mosquitto broker of the test's own on 127.0.0.1: its configuration, password file,
// persistence and log live in a temporary folder; the port is a free loopback port chosen at
// the first start and kept across restarts. Started as a child process that dies with the
// test; stopped by Stop() or at the end.
class MosquittoBroker {
  public:
    struct Options {
        std::string username;  // set: a password file with this login, anonymous access off
        std::string password;
        bool persistence = true;  // sessions and queued messages survive a restart
        std::string certFile;     // set (with keyFile): the listener speaks TLS
        std::string keyFile;
    };

    MosquittoBroker();
    explicit MosquittoBroker(Options options);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker and waits until its port accepts connections. False with `why` when
    // it cannot (no mosquitto binary, the broker exits, no port in time).
    bool Start(std::string& why);
    void Stop();
    bool Restart(std::string& why);

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    const char* host() const { return "127.0.0.1"; }
    std::string LogText() const;
    const std::filesystem::path& folder() const { return dir_.path(); }

    // The port a broker would get, reserved before it starts (for "broker comes up later").
    int ReservePort();

    // Writes a test certificate authority (ca.crt) and a server certificate for `serverName`
    // (an IP address) signed by it (server.crt, server.key) into `folder`, with the openssl
    // program.
    static bool MakeCertificates(const std::filesystem::path& folder, std::string& why,
                                 const std::string& serverName = "127.0.0.1");

  private:
    bool WriteConfiguration(std::string& why);

    Options options_;
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace kavlo::test

// Starts `broker` in a test body. Under CI (environment variable CI set) a broker that cannot
// start fails the test; elsewhere the test is skipped with the reason.
#define KAVLO_START_BROKER(broker)                                                               \
    do {                                                                                         \
        std::string kavloWhy;                                                                    \
        if (!(broker).Start(kavloWhy)) {                                                         \
            if (std::getenv("CI")) FAIL() << "The mosquitto broker did not start: " << kavloWhy; \
            GTEST_SKIP() << "The mosquitto broker did not start: " << kavloWhy;                  \
        }                                                                                        \
    } while (0)
