#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace kavlo::test {

// An HTTP server inside the test process, on 127.0.0.1 at a free port, answering GET requests
// from a table of routes (exact paths; anything else is a 404). Routes can serve a text or a file,
// answer an error status, send their body slowly, cut it short, or stall part way. The server
// counts the requests per path, and can be stopped (connections are then refused) and restarted
// on the same port. Construction throws when no server can be started.
class TestHttpServer {
  public:
    struct Route {
        int status = 200;
        std::string body;            // served when `file` is empty
        std::filesystem::path file;  // streamed from the disk
        std::string contentType = "application/octet-stream";
        // Announce the full length but close the connection after this many bytes.
        std::optional<size_t> cutAfter;
        // Send this many bytes, then nothing until ReleaseStalls() or Stop().
        std::optional<size_t> stallAfter;
        size_t chunkBytes = 256 * 1024;
        std::chrono::milliseconds chunkDelay{0};  // a pause before each chunk
        bool announceLength = true;               // false: chunked encoding, no Content-Length
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void Set(const std::string& path, Route route);
    void ServeBody(const std::string& path, std::string body,
                   std::string contentType = "application/octet-stream");
    void ServeFile(const std::string& path, const std::filesystem::path& file);
    void ServeStatus(const std::string& path, int status);
    void Remove(const std::string& path);

    int Port() const { return port_; }
    std::string BaseUrl() const;                     // "http://127.0.0.1:PORT"
    std::string Url(const std::string& path) const;  // BaseUrl() + path

    size_t RequestCount(const std::string& path) const;
    size_t TotalRequests() const;

    // Lets stalled responses go on.
    void ReleaseStalls();
    // Closes the listening socket and ends every response in progress; returns when the server's
    // threads are done. Connections to the port are refused until Restart.
    void Stop();
    // Listens again, on the same port.
    void Restart();
    bool Running() const;

    // A port on 127.0.0.1 where nothing listens (found free a moment ago), for refused connections.
    static int UnusedPort();

  private:
    struct StoredRoute;
    void Listen(bool anyPort);
    std::shared_ptr<const StoredRoute> Find(const std::string& path);
    // Waits up to `duration`, or until Stop(); false when the server is stopping.
    bool Pause(std::chrono::milliseconds duration);
    // Waits until ReleaseStalls() (true) or Stop() (false).
    bool WaitForRelease();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, std::shared_ptr<const StoredRoute>> routes_;
    std::map<std::string, size_t> counts_;
    size_t total_ = 0;
    bool stopping_ = false;
    uint64_t releases_ = 0;
};

}  // namespace kavlo::test
