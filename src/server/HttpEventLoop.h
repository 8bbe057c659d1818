#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "server/HttpHeadParser.h"

namespace kavlo {

class HttpServer;

// One event thread of HttpServer: accepts connections from the shared listening socket, reads
// heads and bodies and writes answers without blocking, and keeps every connection's deadline.
// Handlers run on the server's workers and hand their results back through Post().
class HttpEventLoop {
  public:
    explicit HttpEventLoop(HttpServer& server);
    ~HttpEventLoop();  // closes every connection
    HttpEventLoop(const HttpEventLoop&) = delete;
    HttpEventLoop& operator=(const HttpEventLoop&) = delete;

    void Stop();  // ends the thread (joined)

  private:
    struct Connection;
    using Clock = std::chrono::steady_clock;

    void Run();
    void Accept();
    void OnEvent(Connection& c, uint32_t events);
    void Pump(Connection& c);  // reads and advances until it must wait
    bool ReadMore(Connection& c, size_t most);
    void Advance(Connection& c);
    static std::optional<HttpResponse> Admission(HttpServer& server, const HttpRequest& request);
    bool ReserveBody(Connection& c);  // false when refused (answered)
    void StartBody(Connection& c);
    void Dispatch(Connection& c, bool admitFirst = false);
    void Respond(Connection& c, HttpResponse response, bool close);
    void Flush(Connection& c);
    void Finished(Connection& c);
    void Close(uint64_t id);
    void Watch(Connection& c, uint32_t events);
    void Sweep();
    // Any thread: runs `call` on this loop's thread, with the connection if it is still open.
    void Post(uint64_t id, std::function<void(Connection&)> call);
    void RunPosted();
    void ReleaseBody(Connection& c);

    HttpServer& server_;
    int epoll_ = -1;
    int wake_ = -1;     // eventfd: posted calls wait
    int reserve_ = -1;  // a spare descriptor, given up to refuse a connection when none is left
    bool stopping_ = false;
    std::mutex postedMutex_;
    std::deque<std::pair<uint64_t, std::function<void(Connection&)>>> posted_;
    std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
    uint64_t nextId_ = 1;
    Clock::time_point nextSweep_;
    std::thread thread_;
};

}  // namespace kavlo
