#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "server/LoopbackSocket.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

int Connect(int port) { return test::ConnectLoopback(port); }

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
long StatusKb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Seven ordinary requests, each of which must be answered within a second.
void ProbesAreAnswered(int port, const std::string& while_) {
    httplib::Client probe("127.0.0.1", port);
    probe.set_connection_timeout(1s);
    probe.set_read_timeout(1s);
    probe.set_write_timeout(1s);
    for (int i = 0; i < 7; ++i) {
        auto r = probe.Get("/healthz");
        ASSERT_TRUE(r) << "probe " << i << " not answered within 1 s " << while_;
        EXPECT_EQ(r->status, 200) << while_;
    }
}

// Whether the server closed `fd` (reads end of stream or a reset), waiting up to `timeout`.
bool ClosedByServer(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST(HostileClients, UnauthenticatedHugeBodiesAreNeverRead) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    KavloServer server(settings);
    const int port = server.port();
    httplib::Client http("127.0.0.1", port);
    auto made = http.Post("/v1/readers", "", "application/json");
    ASSERT_TRUE(made && made->status == 201);
    const std::string id = made->body.substr(7, 24);

    const std::string body(32u << 20, 'x');  // one buffer, shared by every client
    const long before = StatusKb("VmRSS");
    ResetPeakMemory();
    std::vector<std::future<std::string>> clients;
    for (int i = 0; i < 64; ++i)
        clients.push_back(std::async(std::launch::async, [&] {
            const int fd = Connect(port);
            const std::string head = "PUT /v1/readers/" + id +
                                     " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer wrong\r\n"
                                     "Content-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n";
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            // Sends the body until the server stops taking it; the answer comes regardless.
            for (size_t sent = 0; sent < body.size();) {
                pollfd p{fd, POLLOUT | POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0 || (p.revents & POLLIN)) break;
                const ssize_t n =
                    send(fd, body.data() + sent, std::min<size_t>(body.size() - sent, 1 << 20),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0 && errno != EAGAIN) break;
                if (n > 0) sent += static_cast<size_t>(n);
            }
            char answer[64] = "";
            const timeval bound{30, 0};  // an instance that never answers fails, not hangs
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            const ssize_t n = recv(fd, answer, sizeof answer - 1, 0);
            close(fd);
            return n > 0 ? std::string(answer, static_cast<size_t>(n)) : std::string();
        }));
    for (auto& client : clients) EXPECT_EQ(client.get().substr(0, 12), "HTTP/1.1 403");
    const long peakGrowthMb = (StatusKb("VmHWM") - before) / 1024;
    RecordProperty("peakGrowthMb", static_cast<int>(peakGrowthMb));
    EXPECT_LT(peakGrowthMb, 300) << "peak memory grew by " << peakGrowthMb << " MB";
    ProbesAreAnswered(port, "after the huge bodies");
}

TEST(HostileClients, SlowHeadsHoldNoThreadAndAreCutOffAtTheirDeadline) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    settings.http.requestTimeoutMs = 3000;
    KavloServer server(settings);
    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) {
        const int fd = Connect(server.port());
        ASSERT_GE(fd, 0);
        send(fd, "GET /healthz HTTP/1.1\r\nHo", 25, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    for (int fd : slow) send(fd, "s", 1, MSG_NOSIGNAL);  // one more byte each, as slowloris does
    ProbesAreAnswered(server.port(), "while 300 slow clients send their heads");
    for (int fd : slow) EXPECT_FALSE(ClosedByServer(fd, 0ms)) << "still connected during probes";
    // Their head deadline passes: every one is closed without an answer.
    int closed = 0;
    for (int fd : slow) {
        closed += ClosedByServer(fd, 10s);
        close(fd);
    }
    EXPECT_EQ(closed, 300);
}

TEST(HostileClients, TenThousandIdleConnectionsDoNotDelayARequest) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    KavloServer server(settings);
    const int port = server.port();
    constexpr int Idle = 10000;
    // The idle clients live in a child process: each side then needs 10,000 descriptors, not
    // both in one. Only system calls after fork (the parent runs threads).
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    std::vector<int> fds(Idle);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char opened = 1;
        for (int i = 0; i < Idle; ++i) {
            fds[i] = socket(AF_INET, SOCK_STREAM, 0);
            if (fds[i] < 0 ||
                connect(fds[i], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                opened = 0;
                break;
            }
        }
        (void)!write(ready[1], &opened, 1);
        char byte;
        (void)!read(release[0], &byte, 1);  // until the parent is done
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(ready[1]);
    close(release[0]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    EXPECT_EQ(opened, 1) << "the child could not open its connections";
    ProbesAreAnswered(port, "while 10,000 idle connections are open");
    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
}

TEST(HostileClients, ForgedForwardingHeadersDoNotEscapeTheLimitsOfAnyInstance) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    settings.readers.attemptsPerMinute = 3;
    KavloServer one(settings), two(settings);
    const auto make = [](KavloServer& server, const std::string& forwarded) {
        httplib::Client http("127.0.0.1", server.port());
        auto r = http.Post("/v1/readers", {{"X-Forwarded-For", forwarded}}, "", "application/json");
        return r ? r->status : 0;
    };
    // Each request claims another address; both instances count them as the peer's.
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses.push_back(make(i % 2 ? two : one, "203.0.113." + std::to_string(i)));
    EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201, 429, 429}));

    // Behind a configured proxy the header names the client, each with limits of its own.
    settings.http.trustedProxies = {"127.0.0.1"};
    KavloServer proxied(settings);
    EXPECT_EQ(make(proxied, "198.51.100.7"), 201);
    EXPECT_EQ(make(proxied, "198.51.100.7, 127.0.0.1"), 201) << "trusted hops are passed over";
    EXPECT_EQ(make(proxied, "198.51.100.8"), 201);
}

TEST(HostileClients, EventsNeedASendersCredential) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    httplib::Client http("127.0.0.1", server.port());
    const std::string batch = R"({"batch":"b1","events":[{"time":"2026-01-01T00:00:00.000000Z",)"
                              R"("installId":"someone-else","name":"story_complete"}]})";
    const auto post = [&](const std::string& credential, const std::string& id) {
        httplib::Headers headers;
        if (!credential.empty()) headers.emplace("Authorization", "Bearer " + credential);
        std::string body = batch;
        body.replace(body.find("b1"), 2, id);
        auto r = http.Post("/v1/events", headers, body, "application/json");
        return r ? r->status : 0;
    };
    EXPECT_EQ(post("", "b1"), 401);
    EXPECT_EQ(post("made-up", "b2"), 401);
    EXPECT_EQ(test::PostgresServer::Shared().Execute("SELECT count(*) FROM analytics_events",
                                                     db.database),
              "0");
    auto issued = http.Post("/v1/events/tokens", "", "application/json");
    ASSERT_TRUE(issued && issued->status == 201);
    EXPECT_EQ(post(issued->body.substr(10, 40), "b3"), 200);
    auto reader = http.Post("/v1/readers", "", "application/json");
    ASSERT_TRUE(reader && reader->status == 201);
    const std::string secret = reader->body.substr(reader->body.find("\"secret\":\"") + 10, 40);
    EXPECT_EQ(post(secret, "b4"), 200) << "a reader's device secret serves as well";
}

}  // namespace
}  // namespace kavlo
