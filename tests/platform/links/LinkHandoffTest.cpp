/*
 * Passes links from a second process to a running app over a unix socket and checks who may do so.
 * RunningApp is the receiving side: its server callback posts links to LinkEvents, whose handlers
 * run when the main queue is drained. The sending side is LinkHandoffClient in this process, a
 * helper program, or a raw socket for malformed and idle connections. A sender's answer does not
 * wait for the handlers, so tests call RunMainUntil before they read the received links.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/links/LinkEvents.h"
#include "platform/links/LinkHandoffClient.h"
#include "platform/links/LinkHandoffServer.h"
#include "platform/log/Log.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"

// POSIX leaves this declaration to the program. It passes our environment on to the helper,
// including XDG_RUNTIME_DIR, which the socket's location depends on.
extern char** environ;

namespace kavlo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Outcome = LinkHandoffClient::Outcome;

// Has to be called on the main thread, since it drains the main queue itself. The condition is
// tested after a drain and before the deadline, so it is tried at least once even with a timeout
// of zero. The short sleep leaves time for other threads to post work.
template <typename Done>
bool RunMainUntil(TaskSystem& tasks, Done done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        tasks.DrainMain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
}

// Runs the hand-off's second process; its exit status.
int SendFromAnotherProcess(const fs::path& dataDir, const std::string& url,
                           std::optional<uid_t> asUid = std::nullopt) {
    std::vector<std::string> args = {LINK_HANDOFF_SEND};
    if (asUid) args.insert(args.end(), {"--as-uid", std::to_string(*asUid)});
    args.insert(args.end(), {dataDir.string(), url});
    // The pointers are taken only once args is complete: another insert could move the strings and
    // leave them dangling. posix_spawn needs the null pointer at the end.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Blocks the main thread without draining its queue, so the helper can get its answer only
    // because the server handles connections on another thread.
    waitpid(pid, &status, 0);
    // -1 stands for a helper that could not be started or was ended by a signal; it cannot be
    // confused with an exit status, which is not negative.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t ModeOf(const fs::path& path) {
    // Zeroed first, so a path that does not exist gives mode 0 and matches no file type. lstat
    // reports a symbolic link as itself and does not follow it.
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

// A running app's side: the hand-off server feeding the link-received event.
struct RunningApp {
    explicit RunningApp(const fs::path& dataDir) : events(tasks) {
        LinkHandoffServer::StartError error;
        std::string why;
        server = LinkHandoffServer::Start(
            dataDir,
            [this](const std::string& url, const std::string& token) {
                // Stored before the callback returns. The sender's answer depends on that return
                // value, so a test may read the token once Send is back.
                activation = token;
                // An empty URL only asks the app to come forward: it is counted, nothing is
                // posted, and the comma expression returns true.
                if (url.empty()) return ++raised, true;
                events.Post(url);
                // The return value travels back to the sender: true becomes Delivered, false
                // becomes NamesNoStory, which the helper reports as exit status 4. The link is
                // posted in both cases.
                return url.find("story") != std::string::npos;
            },
            error, why);
        EXPECT_TRUE(server) << why;
        events.AddHandler([this](const std::string& url) {
            // Collected with |= so that one call on a wrong thread stays visible after later
            // correct ones.
            offMainThread |= std::this_thread::get_id() != main;
            received.push_back(url);
        });
    }
    // events is built from tasks, so tasks must be declared first. The server comes after both and
    // is therefore destroyed before the events its callback posts to.
    TaskSystem tasks{2};
    LinkEvents events;
    std::unique_ptr<LinkHandoffServer> server;
    std::vector<std::string> received;
    // Atomic because the server's callback raises it away from the main thread while the tests
    // read it there.
    std::atomic<int> raised{0};  // requests to come forward
    std::string activation;      // the last hand-off's token
    // Taken when the object is built, so a RunningApp must be created on the thread that later
    // drains the queue.
    std::thread::id main = std::this_thread::get_id();
    bool offMainThread = false;
};

TEST(LinkHandoff, ASecondProcessHandsItsLinkToTheRunningApp) {
    test::TempDir dir;
    RunningApp app(dir.path());
    // Escapes, an ampersand, a space and a two-byte UTF-8 letter must arrive byte for byte,
    // neither decoded nor split on the way.
    const std::string link = "https://kavlo.example/?story=a%20b&x=1 \xc3\xa9";
    EXPECT_EQ(SendFromAnotherProcess(dir.path(), link), 0);
    // Taken, but the app's handler finds no story in it.
    EXPECT_EQ(SendFromAnotherProcess(dir.path(), "kavlo://second"), 4);
    ASSERT_TRUE(RunMainUntil(app.tasks, [&] { return app.received.size() == 2; }));
    EXPECT_EQ(app.received, (std::vector<std::string>{link, "kavlo://second"}));
    EXPECT_FALSE(app.offMainThread);
    // No link: the running app is only asked to come forward.
    EXPECT_EQ(SendFromAnotherProcess(dir.path(), ""), 0);
    EXPECT_EQ(app.raised, 1);
    EXPECT_EQ(app.received.size(), 2u);
    // A hand-off without a token reports an empty one.
    EXPECT_EQ(app.activation, "");

    // The desktop's token for the launch comes along, with a link or without one.
    std::string why;
    EXPECT_EQ(
        LinkHandoffClient::Send(dir.path(), "", why, std::chrono::seconds(5), "kavlo-123_TIME456"),
        Outcome::Delivered)
        << why;
    EXPECT_EQ(app.activation, "kavlo-123_TIME456");
    EXPECT_EQ(app.raised, 2);
    EXPECT_EQ(LinkHandoffClient::Send(dir.path(), "kavlo://story/a", why, std::chrono::seconds(5),
                                      "wayland-token"),
              Outcome::Delivered);
    EXPECT_EQ(app.activation, "wayland-token");
    ASSERT_TRUE(RunMainUntil(app.tasks, [&] { return app.received.size() == 3; }));
    EXPECT_EQ(app.received.back(), "kavlo://story/a");
}

TEST(LinkHandoff, OnlyThisUserCanReachTheSocket) {
    test::TempDir dir;
    RunningApp app(dir.path());
    const auto run = LinkHandoffServer::RunFolder(dir.path());
    EXPECT_EQ(app.server->socketPath(), LinkHandoffServer::SocketPath(dir.path()));
    EXPECT_TRUE(S_ISDIR(ModeOf(run)));
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so none of those may be set either.
    EXPECT_EQ(ModeOf(run) & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(ModeOf(app.server->socketPath())));
    EXPECT_EQ(ModeOf(app.server->socketPath()) & 07777, 0600u);
}

// The socket lives in the session's private runtime folder when there is one, one per data
// folder; without one, in the data folder.
TEST(LinkHandoff, TheSocketIsInTheRuntimeFolderWhenTheSessionHasOne) {
    test::TempDir dir, runtime;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    // Puts the variable back however the test ends, since later tests in this process derive their
    // socket paths from it. The flag tells a variable that was unset from one that was empty.
    struct Restore {
        std::string value;
        bool set;
        ~Restore() {
            if (set)
                setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
            else
                unsetenv("XDG_RUNTIME_DIR");
        }
    } restore{saved, before != nullptr};
    // Access for the owner alone is what makes the folder acceptable; the end of the test shows
    // what happens otherwise.
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const fs::path socket = LinkHandoffServer::SocketPath(dir / "one");
    EXPECT_EQ(socket.parent_path(), runtime / "kavlo");
    // A trailing slash must not change the result, or a sender and an app given two spellings of
    // one folder would miss each other.
    EXPECT_EQ(LinkHandoffServer::SocketPath(dir / "one/"), socket);
    EXPECT_NE(LinkHandoffServer::SocketPath(dir / "two"), socket);
    {
        RunningApp app(dir / "one");
        EXPECT_EQ(app.server->socketPath(), socket);
        EXPECT_TRUE(S_ISSOCK(ModeOf(socket)));
        EXPECT_EQ(ModeOf(runtime / "kavlo") & 07777, 0700u);
        std::string why;
        EXPECT_EQ(LinkHandoffClient::Send(dir / "one", "", why), Outcome::Delivered) << why;
        EXPECT_EQ(app.raised, 1);
    }
    EXPECT_FALSE(fs::exists(socket));
    // A runtime folder others may enter is no place for it.
    fs::permissions(runtime.path(), fs::perms::owner_all | fs::perms::others_exec,
                    fs::perm_options::replace);
    // The folder now has mode 0701. Leave for others to pass through, without reading or writing,
    // is already enough to fall back to the data folder.
    EXPECT_EQ(LinkHandoffServer::SocketPath(dir / "one"), dir / "one" / "run" / "links.sock");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(LinkHandoffServer::SocketPath(dir / "one"), dir / "one" / "run" / "links.sock");
}

TEST(LinkHandoff, WithoutARunningAppTheSecondProcessOpensTheAppItself) {
    test::TempDir dir;
    std::string why;
    // Nothing has listened on this folder yet, so this is NoRunningApp and not Failed: the caller
    // can tell that it should open the link itself.
    EXPECT_EQ(LinkHandoffClient::Send(dir.path(), "https://x/?story=a", why),
              Outcome::NoRunningApp);
    {
        RunningApp app(dir.path());
        EXPECT_EQ(LinkHandoffClient::Send(dir.path(), "https://x/?story=a", why),
                  Outcome::Delivered)
            << why;
    }
    EXPECT_FALSE(fs::exists(LinkHandoffServer::SocketPath(dir.path()))) << "removed at the end";
    // 3 is the helper's exit status for NoRunningApp, here after an app has run and ended.
    EXPECT_EQ(SendFromAnotherProcess(dir.path(), "https://x/?story=a"), 3);
}

TEST(LinkHandoff, OneRunningAppPerDataFolderAndAStaleSocketIsReplaced) {
    test::TempDir dir;
    LinkHandoffServer::StartError error;
    std::string why;
    auto first = LinkHandoffServer::Start(
        dir.path(), [](const std::string&, const std::string&) { return true; }, error, why);
    ASSERT_TRUE(first) << why;
    auto second = LinkHandoffServer::Start(
        dir.path(), [](const std::string&, const std::string&) { return true; }, error, why);
    EXPECT_FALSE(second);
    EXPECT_EQ(error, LinkHandoffServer::StartError::AlreadyRunning);
    EXPECT_NE(why.find("another Kavlo runs"), std::string::npos) << why;
    // Ends the first app, so that the rest of the test meets only the socket file it creates
    // itself.
    first.reset();

    // An app that died left its socket behind: bound, nobody listening.
    const auto path = LinkHandoffServer::SocketPath(dir.path());
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy fits because a server was started on this same path above, and Start refuses paths
    // too long for a socket address.
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the file, so the path still exists but refuses
    // connections, as after a crash.
    close(stale);
    EXPECT_EQ(LinkHandoffClient::Send(dir.path(), "https://x/", why), Outcome::NoRunningApp);
    // The new server has to replace the leftover file, since bind fails on a path that already
    // exists.
    RunningApp app(dir.path());
    EXPECT_EQ(LinkHandoffClient::Send(dir.path(), "https://x/?story=a", why), Outcome::Delivered)
        << why;
}

TEST(LinkHandoff, TheRunFolderMustBeThisUsersOwnPlainFolder) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& run, const fs::path& dir)> prepare;
        bool starts;
    };
    // Permissions that are too wide are narrowed to 0700 and the start goes on, while something
    // that is not a plain folder is refused. The symbolic link is refused even though its target
    // is a folder of this user with mode 0700.
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&, const fs::path&) {}, true},
        {"too open",
         [](const fs::path& run, const fs::path&) {
             fs::create_directory(run);
             // Set separately because the mode given at creation is reduced by the umask, which
             // could hide the case being tested.
             chmod(run.c_str(), 0755);
         },
         true},
        {"a file", [](const fs::path& run, const fs::path&) { std::ofstream(run) << "x"; }, false},
        {"a symlink",
         [](const fs::path& run, const fs::path& dir) {
             fs::create_directory(dir / "elsewhere");
             chmod((dir / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(dir / "elsewhere", run);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that what one case prepared cannot affect the next.
        test::TempDir dir;
        const auto run = LinkHandoffServer::RunFolder(dir.path());
        c.prepare(run, dir.path());
        LinkHandoffServer::StartError error;
        std::string why;
        auto server = LinkHandoffServer::Start(
            dir.path(), [](const std::string&, const std::string&) { return true; }, error, why);
        EXPECT_EQ(bool(server), c.starts) << why;
        if (server)
            EXPECT_EQ(ModeOf(run) & 07777, 0700u);
        else
            EXPECT_EQ(error, LinkHandoffServer::StartError::Failed);
    }
}

TEST(LinkHandoff, ARunFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    test::TempDir dir;
    const auto run = LinkHandoffServer::RunFolder(dir.path());
    fs::create_directory(run);
    // With the mode already right, the owner is the only thing left to refuse.
    chmod(run.c_str(), 0700);
    ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
    LinkHandoffServer::StartError error;
    std::string why;
    EXPECT_FALSE(LinkHandoffServer::Start(
        dir.path(), [](const std::string&, const std::string&) { return true; }, error, why));
    EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
}

TEST(LinkHandoff, APeerOfAnotherUserIsRefusedEvenWhenItReachesTheSocket) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    test::TempDir dir;
    LogRecorder log;
    RunningApp app(dir.path());
    // Loosen what guards the socket, as a careless setup might; the peer check still holds.
    chmod(dir.path().c_str(), 0755);
    chmod(LinkHandoffServer::RunFolder(dir.path()).c_str(), 0755);
    chmod(app.server->socketPath().c_str(), 0666);
    EXPECT_EQ(SendFromAnotherProcess(dir.path(), "https://x/?story=evil", 65534), 1);
    ASSERT_TRUE(RunMainUntil(app.tasks, [&] { return log.Contains("from user 65534"); }));
    // The condition is never true, so this drains the queue for the full 100 ms and gives a
    // wrongly accepted link time to arrive before the check that none did.
    RunMainUntil(
        app.tasks, [] { return false; }, 100ms);
    EXPECT_TRUE(app.received.empty());
}

TEST(LinkHandoff, BadFramesAreLoggedAndTheServerKeepsServing) {
    test::TempDir dir;
    LogRecorder log;
    RunningApp app(dir.path());
    auto sendRaw = [&](const std::string& bytes) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, app.server->socketPath().c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        // Tells the server that no more bytes will come, so an incomplete frame ends at once and
        // not at the connection's deadline.
        shutdown(fd, SHUT_WR);
        char ack = 0;
        // Zero means the server closed the connection and a negative value that it was reset; one
        // byte would be an acknowledgement.
        EXPECT_LE(recv(fd, &ack, 1, 0), 0) << "no acknowledgement";
        close(fd);
    };
    // A frame is a four-byte length in network byte order followed by the link. The length is
    // passed separately so that it can disagree with the body.
    auto frame = [](uint32_t length, const std::string& body) {
        const uint32_t wire = htonl(length);
        return std::string(reinterpret_cast<const char*>(&wire), 4) + body;
    };
    // In turn: no length at all, a length one above the limit, and ten bytes announced with only
    // five sent.
    sendRaw("");
    sendRaw(frame(LinkHandoffServer::MaxLink + 1, "x"));
    sendRaw(frame(10, "short"));
    std::string why;
    EXPECT_EQ(LinkHandoffClient::Send(dir.path(), "https://x/?story=ok", why), Outcome::Delivered);
    ASSERT_TRUE(RunMainUntil(app.tasks, [&] { return !app.received.empty(); }));
    EXPECT_EQ(app.received, std::vector<std::string>{"https://x/?story=ok"});
    // One error for each bad connection; the valid hand-off that followed added none.
    EXPECT_EQ(log.Count(LogLevel::Error), 3u);
    EXPECT_EQ(
        LinkHandoffClient::Send(dir.path(), std::string(LinkHandoffServer::MaxLink + 1, 'x'), why),
        Outcome::Failed);
}

// Idle connections (eight that never send, and one that stops half way) hold nothing back: a real
// hand-off is served at once, and each idle one is closed at its own deadline.
TEST(LinkHandoff, IdleConnectionsCannotHoldARealHandOffBack) {
    test::TempDir dir;
    LogRecorder log;
    RunningApp app(dir.path());
    std::vector<int> idle;
    for (int i = 0; i < 9; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, app.server->socketPath().c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    const uint32_t wire = htonl(100);
    ASSERT_EQ(send(idle.back(), &wire, 4, 0), 4);  // a length, then nothing of the link

    // The clock starts with the nine idle connections already open, so the time measured is what a
    // real sender would wait behind them.
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_EQ(LinkHandoffClient::Send(dir.path(), "https://x/?story=now", why), Outcome::Delivered)
        << why;
    EXPECT_LT(std::chrono::steady_clock::now() - start, LinkHandoffServer::ConnectionDeadline)
        << "served beside the idle ones, not after them";
    ASSERT_TRUE(RunMainUntil(app.tasks, [&] { return !app.received.empty(); }));
    EXPECT_EQ(app.received, std::vector<std::string>{"https://x/?story=now"});

    for (const int fd : idle) {
        char byte = 0;
        // Blocks until the server closes the connection, so this loop is where the test waits for
        // the deadlines to pass.
        EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "closed at its deadline, without an answer";
        close(fd);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, LinkHandoffServer::ConnectionDeadline);
    // One logged error for each of the nine idle connections, and none for the real hand-off.
    EXPECT_EQ(log.Count(LogLevel::Error), 9u);
}

TEST(LinkHandoff, ADataFolderTooDeepForASocketIsAClearError) {
    test::TempDir dir;
    // The folder name of 120 characters is by itself longer than the 108 bytes Linux has for a
    // socket path.
    const fs::path deep = dir.path() / std::string(120, 'd');
    LinkHandoffServer::StartError error;
    std::string why;
    EXPECT_FALSE(LinkHandoffServer::Start(
        deep, [](const std::string&, const std::string&) { return true; }, error, why));
    EXPECT_NE(why.find("longer than a unix socket allows"), std::string::npos) << why;
    // Reported as Failed and not as NoRunningApp, because the path cannot be used whether or not
    // an app runs.
    EXPECT_EQ(LinkHandoffClient::Send(deep, "https://x/", why), Outcome::Failed);
}

TEST(LinkEvents, LinksBeforeTheFirstHandlerWaitForItThenEveryHandlerGetsEachLink) {
    TaskSystem tasks(1);
    LinkEvents events(tasks);
    events.Post("https://x/?story=early");
    // Draining with no handler present must keep the link and not discard it.
    tasks.DrainMain();
    std::vector<std::string> a, b;
    events.AddHandler([&](const std::string& url) { a.push_back(url); });
    EXPECT_TRUE(a.empty()) << "not from inside AddHandler";
    tasks.DrainMain();
    EXPECT_EQ(a, std::vector<std::string>{"https://x/?story=early"});
    // Added after the early link was handed out, so this handler gets later links only; waiting
    // links go to the first handler.
    events.AddHandler([&](const std::string& url) { b.push_back(url); });
    // Posts from another thread; the join makes sure the link is queued before the main queue is
    // drained.
    std::thread([&] { events.Post("https://x/?story=late"); }).join();
    tasks.DrainMain();
    EXPECT_EQ(a, (std::vector<std::string>{"https://x/?story=early", "https://x/?story=late"}));
    EXPECT_EQ(b, std::vector<std::string>{"https://x/?story=late"});
}

}  // namespace
}  // namespace kavlo
