#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kavlo::test {

// nginx of the test's own on 127.0.0.1, run with the configuration an operator copies out of
// docs/deployment.md: the first nginx block there, with only what names this machine replaced
// (the upstream instances, the cache folder, the listening addresses, the certificate files).
// A replacement that finds nothing to replace fails the start, so the doc cannot drift from
// what is tested. TLS with a self-signed certificate for `serverName`. A child process that
// dies with the test; stopped at the end.
class NginxProxy {
  public:
    NginxProxy();
    ~NginxProxy();
    NginxProxy(const NginxProxy&) = delete;
    NginxProxy& operator=(const NginxProxy&) = delete;

    // Starts nginx in front of `instances` (ports on 127.0.0.1) and waits until it accepts
    // connections. False with `why` when it cannot.
    bool Start(const std::vector<int>& instances, std::string& why);
    void Stop();

    int tlsPort() const { return tlsPort_; }
    // nginx's self-signed certificate (for the client to trust).
    std::filesystem::path certificateFile() const { return dir_.path() / "server.crt"; }
    std::string ErrorLog() const;

    static bool Installed();
    static constexpr const char* ApiHost = "api.kavlo.example";

    // The deployment's nginx configuration with this machine's addresses, or "" with `why`.
    std::string Configuration(const std::string& docText, const std::vector<int>& instances,
                              std::string& why) const;

  private:
    TempDir dir_;
    int tlsPort_ = 0;
    int plainPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace kavlo::test

// Starts `proxy` in a test body. Without nginx installed the test is skipped (fails under CI);
// any other reason it cannot start (the doc's block changed) fails it.
#define KAVLO_START_NGINX(proxy, instances)                                                     \
    do {                                                                                        \
        if (!::kavlo::test::NginxProxy::Installed() && !std::getenv("CI"))                      \
            GTEST_SKIP() << "nginx is not installed";                                           \
        std::string kavloWhy;                                                                   \
        if (!(proxy).Start(instances, kavloWhy)) FAIL() << "nginx did not start: " << kavloWhy; \
    } while (0)
