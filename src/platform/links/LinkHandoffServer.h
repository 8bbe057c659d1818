#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kavlo {

// The running app's end of the local link hand-off. It holds the data folder's single-app
// lock ("run/app.lock" in the data folder) and listens on a unix socket: in $XDG_RUNTIME_DIR/kavlo
// when the session has that private folder, named by a hash of the data folder's path, else
// "run/links.sock" in the data folder (SocketPath). Both folders are of mode 0700 and owned by
// this user (made so, or refused when another user owns one or it is not a plain folder), the
// socket has mode 0600, and every connection's peer
// uid is checked (SO_PEERCRED) before a byte is read. A second process (`kavlo open URL`)
// sends its link with LinkHandoffClient; the server passes it to its handler on the server's
// own thread and acknowledges it. Connections are served side by side, so idle ones cannot hold
// a real hand-off back.
//
// Frame: 4-byte big-endian length (0 to MaxLink), then the link's bytes as given, and after a
// NUL byte, when the sender has one, the desktop's activation token for bringing the window
// forward (its X11 startup id or Wayland activation token); no link asks the running app only
// to come forward. The server answers one byte once the handler
// has the link: 'K' when the handler took it as a link to a story (or for a request to come
// forward), 'N' when it names no story. Bad frames are logged and closed.
class LinkHandoffServer {
  public:
    // `url` is "" for a request to come forward, `activation` "" when the sender had no token;
    // returns whether the link names a story.
    using LinkHandler = std::function<bool(const std::string& url, const std::string& activation)>;

    enum class StartError { None, AlreadyRunning, Failed };

    static constexpr size_t MaxLink = 16 * 1024;

    // Null with `error` and `why` set when another process serves this data folder
    // (AlreadyRunning) or the folder, lock or socket cannot be set up (Failed).
    static std::unique_ptr<LinkHandoffServer> Start(const std::filesystem::path& dataDir,
                                                    LinkHandler handler, StartError& error,
                                                    std::string& why);
    // Stops listening, removes the socket and releases the lock.
    ~LinkHandoffServer();
    LinkHandoffServer(const LinkHandoffServer&) = delete;
    LinkHandoffServer& operator=(const LinkHandoffServer&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }

    // The folder of a data folder's lock, and its socket (see above).
    static std::filesystem::path RunFolder(const std::filesystem::path& dataDir);
    static std::filesystem::path SocketPath(const std::filesystem::path& dataDir);

    // Connections are served side by side; each has this long from its acceptance to hand its
    // link over whole, and at most MaxConnections are open at once.
    static constexpr std::chrono::seconds ConnectionDeadline{2};
    static constexpr size_t MaxConnections = 64;

  private:
    struct Connection {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        std::string in;  // the frame so far
    };

    LinkHandoffServer() = default;
    void Serve();
    static bool PeerIsThisUser(int fd);
    // Reads what has arrived; true when the connection is done with (answered or refused).
    bool ReadFrom(Connection& c);

    std::filesystem::path socketPath_;
    LinkHandler handler_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int stopFd_ = -1;  // an eventfd that ends the serving thread
    std::thread thread_;
};

}  // namespace kavlo
