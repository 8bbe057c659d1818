/*
 * Drives HttpServer through real loopback sockets and checks its head parser and forwarded-address
 * logic by direct calls. Raw requests go through Exchange, which sends one block of bytes and
 * gathers the answer until the server hangs up, so a test sees both the statuses and whether the
 * connection ended. Echo wraps a server whose handler reports the path and body size it was given
 * and counts its calls, which shows whether a refused request got that far. The admission and
 * quick-answer callbacks are passed in by the tests that need them. Ports are chosen by the
 * system, so clients must ask the server for its port.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "platform/log/Log.h"
#include "server/ForwardedFor.h"
#include "server/HttpHeadParser.h"
#include "server/HttpServer.h"
#include "server/LoopbackSocket.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

// Returns a descriptor that the caller must close, or -1.
int Connect(int port) { return test::ConnectLoopback(port); }

// What the server sends until it closes the connection (or 5 s pass: then `closed` is false).
std::string Exchange(int port, const std::string& bytes, bool* closed = nullptr) {
    const int fd = Connect(port);
    EXPECT_GE(fd, 0);
    // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error
    // return. Without it SIGPIPE would end the whole test process.
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    std::string got;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polling in 100 ms slices lets the deadline be checked while the server is silent. A
    // connection that is kept alive therefore costs the full 5 s, which is why callers expecting
    // success send "Connection: close".
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative result is an error such as a reset; both count
        // as the connection having ended.
        if (n <= 0) {
            ended = true;
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (closed) *closed = ended;
    return got;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The handler captures `this`, so an Echo has to stay where it was built for as long as its server
// runs.
struct Echo {
    // Declared before the server so that it is built first and destroyed last, since server
    // threads increment it.
    std::atomic<int> handled{0};
    HttpServer server;
    explicit Echo(HttpServerOptions options = {}, HttpServer::Admission admit = nullptr)
        : server(
              [&] {
                  // Port 0 asks the system for a free port and replaces whatever the caller set;
                  // tests read the real one from server.port().
                  options.port = 0;
                  return options;
              }(),
              [this](const HttpRequest& r) {
                  // Counted before the answer is built, so a client that has its answer also sees
                  // the new count.
                  ++handled;
                  return HttpResponse::Json(200, "{\"path\":\"" + r.path + "\",\"bytes\":" +
                                                     std::to_string(r.body.size()) + "}");
              },
              std::move(admit)) {}
};

// Each case puts a doubtful header in front of a second complete request. If the server and a
// proxy disagreed about where the first body ends, those bytes would be taken as a request of
// their own, so the server has to refuse and hang up.
TEST(HttpServer, AmbiguousFramingIsRefusedAndTheConnectionCloses) {
    Echo echo;
    // These 33 bytes are fewer than the 40 that several cases announce. A server that believed the
    // 40 would wait for 7 more bytes, and one that believed a length of 0 would answer /hidden.
    const std::string hidden = "GET /hidden HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    // Ambiguous or malformed heads get 400. A plain chunked body is clear in meaning but has no
    // length, so it gets 411. The last case adds a second Host to the one each request already
    // has.
    const std::vector<Case> cases = {
        {"two different lengths", "Content-Length: 5\r\nContent-Length: 40\r\n", 400},
        {"the same length twice", "Content-Length: 40\r\nContent-Length: 40\r\n", 400},
        {"a list of lengths", "Content-Length: 0, 40\r\n", 400},
        {"a signed length", "Content-Length: +40\r\n", 400},
        {"a space before the colon", "Transfer-Encoding : chunked\r\n", 400},
        {"length and chunked", "Content-Length: 40\r\nTransfer-Encoding: chunked\r\n", 400},
        {"an unknown coding", "Transfer-Encoding: gzip, chunked\r\n", 400},
        {"a chunked body", "Transfer-Encoding: chunked\r\n", 411},
        {"a folded line", "X-A: 1\r\n Content-Length: 40\r\n", 400},
        {"a bare LF", "X-A: 1\nContent-Length: 40\r\n", 400},
        {"two hosts", "Host: y\r\n", 400},
    };
    for (const Case& c : cases) {
        bool closed = false;
        const std::string answer =
            Exchange(echo.server.port(),
                     "POST /v1/links HTTP/1.1\r\nHost: x\r\n" + c.head + "\r\n" + hidden, &closed);
        // "HTTP/1.1 " is 9 characters and the status 3, hence the 12.
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what;
        // A second status line would mean that the bytes after the refused head were parsed as
        // another request.
        EXPECT_EQ(Count(answer, "HTTP/1.1 "), 1) << c.what << ": the hidden request answered";
        EXPECT_TRUE(closed) << c.what;
    }
    // One Echo serves all the cases, so a zero here covers every one of them.
    EXPECT_EQ(echo.handled, 0);
    bool closed = false;
    // HTTP/1.1 requires a Host header; the parser test below shows that HTTP/1.0 may go without.
    const std::string noHost = Exchange(echo.server.port(), "GET / HTTP/1.1\r\n\r\n", &closed);
    EXPECT_EQ(noHost.substr(0, 12), "HTTP/1.1 400");
}

TEST(HttpServer, KeepAlivePipeliningAndHead) {
    Echo echo;
    bool closed = false;
    // Three requests travel in one send, with GET directly after the body "abc". The server must
    // take exactly 3 bytes as the body and keep the rest for the next request. The final
    // "Connection: close" lets Exchange return without running into its deadline.
    const std::string answer = Exchange(
        echo.server.port(),
        "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabcGET /b HTTP/1.1\r\nHost: "
        "x\r\n\r\nHEAD /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
        &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Count(answer, "HTTP/1.1 200 OK"), 3) << answer;
    EXPECT_NE(answer.find("{\"path\":\"/a\",\"bytes\":3}"), std::string::npos);
    EXPECT_NE(answer.find("{\"path\":\"/b\",\"bytes\":0}"), std::string::npos);
    EXPECT_EQ(answer.find("\"/c\""), std::string::npos) << "a HEAD answer has no body";
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);

    // The same reuse with an ordinary client: a body byte left unread by one round would spoil the
    // start of the next request.
    httplib::Client http("127.0.0.1", echo.server.port());
    http.set_keep_alive(true);
    for (int i = 0; i < 3; ++i) {
        auto r = http.Post("/p", std::string(1000, 'x'), "text/plain");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "{\"path\":\"/p\",\"bytes\":1000}");
    }
}

// Covers the checks made on the head alone: the size limit for the path, the admission callback,
// and the budget shared by bodies held at the same time.
TEST(HttpServer, BodiesAreAdmittedBeforeTheyAreRead) {
    HttpServerOptions options;
    // Paths under /large may carry 100000 bytes and others 1000, while all bodies held together
    // may take 150000. One full large body fits in the budget, but two do not.
    options.maxBodyBytes = 1000;
    options.largeBodyPathPrefix = "/large";
    options.largeBodyBytes = 100000;
    options.bodyBudgetBytes = 150000;
    std::atomic<int> admitted{0};
    Echo echo(options, [&](const HttpRequest& r) -> std::optional<HttpResponse> {
        ++admitted;
        // A response returned here refuses the request, and nullopt lets it go on to its body.
        if (r.Header("authorization") != "Bearer ok") return HttpResponse::Error(403, "No");
        return std::nullopt;
    });
    const int port = echo.server.port();
    // Builds a head only. The announced length is free of what is really sent, and `auth` and
    // `extra` must bring their own line ends.
    const auto post = [&](const std::string& path, size_t length, const std::string& auth,
                          const std::string& extra = "") {
        return "POST " + path +
               " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n" + auth +
               extra + "\r\n";
    };
    // Refused from the head: answered at once although no body byte came.
    bool closed = false;
    // 2000 is over the limit of 1000 for this path, so even a valid token gets 413.
    EXPECT_EQ(
        Exchange(port, post("/small", 2000, "Authorization: Bearer ok\r\n"), &closed).substr(0, 12),
        "HTTP/1.1 413");
    EXPECT_TRUE(closed);
    // 50000 is within the limit for /large, so this refusal comes from the admission callback.
    EXPECT_EQ(Exchange(port, post("/large", 50000, "Authorization: Bearer no\r\n"), &closed)
                  .substr(0, 12),
              "HTTP/1.1 403");
    EXPECT_TRUE(closed);
    // A body that came whole with its head is admitted too, and refused the same way.
    EXPECT_EQ(Exchange(port, post("/small", 5, "Authorization: Bearer no\r\n") + "hello", &closed)
                  .substr(0, 12),
              "HTTP/1.1 403");
    EXPECT_TRUE(closed);
    EXPECT_EQ(echo.handled, 0);
    // The refusals above also ran the callback, so the check below compares with this value: one
    // request must be admitted exactly once, even if its body came with its head.
    const int admittedBefore = admitted;
    const std::string whole = Exchange(
        port, post("/small", 5, "Authorization: Bearer ok\r\n", "Connection: close\r\n") + "hello");
    EXPECT_EQ(whole.substr(0, 12), "HTTP/1.1 200") << whole;
    EXPECT_NE(whole.find("\"bytes\":5}"), std::string::npos) << whole;
    EXPECT_EQ(admitted, admittedBefore + 1);
    EXPECT_EQ(echo.handled, 1);

    // Expect: 100-continue gets its interim answer once admitted, and only then.
    const int fd = Connect(port);
    const std::string head =
        post("/large", 5, "Authorization: Bearer ok\r\n", "Expect: 100-continue\r\n");
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    char buffer[512];
    // No body byte has been sent yet, so whatever arrives here was decided from the head.
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "HTTP/1.1 100 Continue\r\n\r\n");
    send(fd, "hello", 5, MSG_NOSIGNAL);
    n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer, static_cast<size_t>(n)).find("\"bytes\":5}"), std::string::npos);

    // A body past what the instance may hold at once: 503 while the first one is held. The
    // holder's interim answer shows that its body has its share of the budget.
    const int holder = Connect(port);
    const std::string big =
        post("/large", 100000, "Authorization: Bearer ok\r\n", "Expect: 100-continue\r\n");
    send(holder, big.data(), big.size(), MSG_NOSIGNAL);
    pollfd held{holder, POLLIN, 0};
    // The wait is bounded because the recv that follows would block for good if no interim answer
    // came.
    ASSERT_EQ(poll(&held, 1, 30000), 1) << "no interim answer for the first body";
    n = recv(holder, buffer, sizeof buffer, 0);
    // The clamp to 0 keeps a failed recv from turning into a huge string length.
    ASSERT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))),
              "HTTP/1.1 100 Continue\r\n\r\n");
    // 60000 is allowed on this path, but with the 100000 already held it makes 160000, over the
    // budget of 150000.
    const std::string busy = Exchange(port, post("/large", 60000, "Authorization: Bearer ok\r\n"));
    EXPECT_EQ(busy.substr(0, 12), "HTTP/1.1 503") << busy;
    EXPECT_NE(busy.find("Retry-After: 1"), std::string::npos) << busy;
    // The holder has to stay open until the 503 is in, because its share of the budget is what
    // causes that answer.
    close(holder);
    close(fd);
}

TEST(HttpServer, EveryLineLoggedForARequestNamesThatRequest) {
    LogRecorder log;
    HttpServerOptions options;
    options.port = 0;
    options.threads = 4;
    // The last callback can answer a request before admission and handler are reached; nullopt
    // passes it on to them.
    HttpServer server(
        options,
        [](const HttpRequest& r) {
            Log::Info("handling {0}", r.path);
            Log::Error("still handling {0}", r.path);
            return HttpResponse::Json(200, "{}");
        },
        [](const HttpRequest& r) -> std::optional<HttpResponse> {
            Log::Info("admitting {0}", r.path);
            return std::nullopt;
        },
        [](const HttpRequest& r) -> std::optional<HttpResponse> {
            if (r.path != "/quick") return std::nullopt;
            Log::Info("quick {0}", r.path);
            return HttpResponse::Json(200, "{}");
        });
    httplib::Client http("127.0.0.1", server.port());
    ASSERT_EQ(http.Post("/one", "{}", "application/json")->status, 200);
    ASSERT_EQ(http.Post("/two", "{}", "application/json")->status, 200);
    ASSERT_EQ(http.Get("/quick")->status, 200);

    // path -> the tags of its lines
    std::map<std::string, std::set<std::string>> tags;
    int lines = 0;
    for (const auto& line : log.Lines()) {
        // Captures the tag in brackets and the path that ends the line. A recorded line of any
        // other shape fails the test, so the messages above must keep to lower-case words followed
        // by a path.
        const std::regex tagged(R"(^\[(r\w+-\d+)\] [a-z ]+ (/\w+)$)");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line.text, m, tagged)) << line.text;
        tags[m[2]].insert(m[1]);
        ++lines;
    }
    // /one and /two each log one admission line and two handler lines. /quick logs a single line,
    // as it is answered before either callback runs.
    EXPECT_EQ(lines, 3 + 3 + 1);
    // Has to stop the test on failure: the lines below dereference begin() of these sets, which
    // must not be empty.
    ASSERT_EQ(tags.size(), 3u);
    for (const auto& [path, names] : tags) EXPECT_EQ(names.size(), 1u) << path;
    EXPECT_NE(*tags["/one"].begin(), *tags["/two"].begin());
    EXPECT_NE(*tags["/two"].begin(), *tags["/quick"].begin());
    // The test's own thread is serving no request, so its line must carry no tag.
    Log::Info("outside");
    EXPECT_EQ(log.Lines().back().text, "outside");
}

TEST(HttpServer, HeadParserReadsWhatItAccepts) {
    HttpHead head;
    const std::string text =
        "GET /v1/x?field=a%20b HTTP/1.1\r\nHost: h\r\nX-Two: 1\r\nx-two: 2\r\nConnection: "
        "keep-alive, Close\r\n\r\nrest";
    auto r = HttpHeadParser::Parse(text, head);
    ASSERT_EQ(r.outcome, HttpHeadParser::Outcome::Done) << r.why;
    // The head ends after the blank line; the 4 bytes of "rest" belong to whatever follows.
    EXPECT_EQ(r.headBytes, text.size() - 4);
    EXPECT_EQ(head.request.path, "/v1/x");
    EXPECT_EQ(head.request.query.at("field"), "a b");
    // Names match without regard to case, and repeated headers are joined in the order they came.
    EXPECT_EQ(head.request.Header("x-two"), "1, 2");
    // Close wins over keep-alive in the same list, in whatever case it is written.
    EXPECT_FALSE(head.keepAlive);
    // The blank line is still to come, which is a reason to read on, not an error.
    EXPECT_EQ(HttpHeadParser::Parse("GET / HTTP/1.1\r\nHost: h\r\n", head).outcome,
              HttpHeadParser::Outcome::NeedMore);
    EXPECT_EQ(HttpHeadParser::Parse("GET / HTTP/1.0\r\n\r\n", head).outcome,
              HttpHeadParser::Outcome::Done);
    EXPECT_FALSE(head.keepAlive);
    EXPECT_EQ(HttpHeadParser::Parse("GET / HTTP/2.0\r\n\r\n", head).status, 505);
    // A head that never ends must be refused at some size, or NeedMore would let the buffer grow
    // without limit.
    EXPECT_EQ(HttpHeadParser::Parse(std::string(20000, 'a'), head).status, 431);
}

TEST(HttpServer, ForwardedAddressesCountOnlyFromTrustedProxies) {
    const std::vector<std::string> proxies = {"10.0.0.1", "10.0.0.2"};
    struct Case {
        std::string peer, header, client;
    };
    for (const Case& c : std::vector<Case>{
             {"192.0.2.9", "203.0.113.5", "192.0.2.9"},  // not a proxy: the header is ignored
             {"10.0.0.1", "203.0.113.5", "203.0.113.5"},
             {"10.0.0.1", "1.1.1.1, 203.0.113.5", "203.0.113.5"},   // the client's own claim
             {"10.0.0.1", "203.0.113.5, 10.0.0.2", "203.0.113.5"},  // through two proxies
             {"10.0.0.1", "", "10.0.0.1"},
             {"10.0.0.1", "junk", "10.0.0.1"},
             {"10.0.0.1", "2001:db8::1", "2001:db8::1"},
         })
        EXPECT_EQ(ForwardedFor::ClientAddress(c.peer, c.header, proxies), c.client)
            << c.peer << " / " << c.header;
}

}  // namespace
}  // namespace kavlo
