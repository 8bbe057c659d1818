#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace kavlo::test {

// An S3-compatible server of the test's own on 127.0.0.1 (tests/support/s3server: a node program,
// installed by scripts/install-deps.sh with npm), which checks the Signature V4 of every signed
// request. Its objects live in a temporary folder; its key pair is made fresh for each server and
// handed over in the environment, never on a command line. Dies with the test process.
class S3Server {
  public:
    // `buckets`: made at the start.
    explicit S3Server(std::string buckets = "kavlo");
    ~S3Server();
    S3Server(const S3Server&) = delete;
    S3Server& operator=(const S3Server&) = delete;

    // False with `why` when the server cannot start (node or the package missing, no port).
    bool Start(std::string& why);
    void Stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (path-style) and "http://s3.localhost:PORT" (virtual-host style:
    // BUCKET.s3.localhost, which resolves to loopback).
    std::string Endpoint() const;
    std::string VirtualHostEndpoint() const;
    const std::string& keyId() const { return keyId_; }
    const std::string& secret() const { return secret_; }
    const std::filesystem::path& folder() const { return dir_.path(); }

  private:
    std::string buckets_;
    std::string keyId_;
    std::string secret_;
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
};

}  // namespace kavlo::test

// Starts `server` in a test body: under CI a server that cannot start fails the test; elsewhere
// the test is skipped with the reason.
#define KAVLO_START_S3(server)                                                                 \
    do {                                                                                       \
        std::string kavloWhy;                                                                  \
        if (!(server).Start(kavloWhy)) {                                                       \
            if (std::getenv("CI")) FAIL() << "The S3 test server did not start: " << kavloWhy; \
            GTEST_SKIP() << "The S3 test server did not start: " << kavloWhy;                  \
        }                                                                                      \
    } while (0)
