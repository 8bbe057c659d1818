/*
 * Serves GET requests from a table of routes, with bodies that can be slowed, cut or stalled on
 * purpose. Set() turns a route into an immutable StoredRoute; for each request the handler in
 * Listen() looks it up through Find(), which also counts it, and hands httplib a callback that
 * sends the body piece by piece. Test threads and httplib's workers share the routes, counters and
 * stop state under one mutex, and a condition variable wakes the responses that wait. Stop() must
 * wake those before it joins the server thread.
 */
#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kavlo::test {

// Not changed once it is in the table. A response holds its own reference, so replacing or
// removing the route does not disturb a body being sent. `body` is set for text routes only, and
// `length` is taken when the route is set.
struct TestHttpServer::StoredRoute {
    Route route;
    std::shared_ptr<const std::string> body;
    size_t length = 0;
};

TestHttpServer::TestHttpServer() { Listen(true); }

TestHttpServer::~TestHttpServer() { Stop(); }

// A non-empty `file` wins over `body`. An unreadable file size throws before the table is touched,
// so an earlier route on that path stays.
void TestHttpServer::Set(const std::string& path, Route route) {
    auto stored = std::make_shared<StoredRoute>();
    if (!route.file.empty()) {
        std::error_code ec;
        stored->length = static_cast<size_t>(std::filesystem::file_size(route.file, ec));
        if (ec) throw std::runtime_error("TestHttpServer: cannot serve " + route.file.string());
    } else {
        stored->body = std::make_shared<const std::string>(std::move(route.body));
        stored->length = stored->body->size();
        route.body.clear();
    }
    // A chunk size of zero would make every piece empty, and an empty piece means the end of the
    // body.
    if (route.chunkBytes == 0) route.chunkBytes = 64 * 1024;
    stored->route = std::move(route);
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(stored);
}

void TestHttpServer::ServeBody(const std::string& path, std::string body, std::string contentType) {
    Route route;
    route.body = std::move(body);
    route.contentType = std::move(contentType);
    Set(path, std::move(route));
}

void TestHttpServer::ServeFile(const std::string& path, const std::filesystem::path& file) {
    Route route;
    route.file = file;
    Set(path, std::move(route));
}

void TestHttpServer::ServeStatus(const std::string& path, int status) {
    Route route;
    route.status = status;
    route.body = "status " + std::to_string(status);
    route.contentType = "text/plain";
    Set(path, std::move(route));
}

void TestHttpServer::Remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_.erase(path);
}

std::string TestHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TestHttpServer::Url(const std::string& path) const { return BaseUrl() + path; }

size_t TestHttpServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    // Looks up with find(), so asking about an unrequested path adds no entry.
    return it == counts_.end() ? 0 : it->second;
}

size_t TestHttpServer::TotalRequests() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void TestHttpServer::ReleaseStalls() {
    {
        std::lock_guard lock(mutex_);
        // A counter rather than a flag: it needs no reset, and one call frees all responses
        // stalled at that moment.
        ++releases_;
    }
    wake_.notify_all();
}

bool TestHttpServer::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // ReleaseStalls() also wakes this wait, but the predicate sends it back to sleep for the rest
    // of the duration.
    wake_.wait_for(lock, duration, [this] { return stopping_; });
    return !stopping_;
}

bool TestHttpServer::WaitForRelease() {
    std::unique_lock lock(mutex_);
    // Only releases after this point count. With releases_ at 2 the wait ends when it becomes 3; a
    // release made before the stall began does not let it through.
    const uint64_t seen = releases_;
    wake_.wait(lock, [&] { return stopping_ || releases_ != seen; });
    return !stopping_;
}

std::shared_ptr<const TestHttpServer::StoredRoute> TestHttpServer::Find(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so requests answered with 404 are included.
    ++counts_[path];
    ++total_;
    auto it = routes_.find(path);
    return it == routes_.end() ? nullptr : it->second;
}

void TestHttpServer::Listen(bool anyPort) {
    auto server = std::make_unique<httplib::Server>();
    // Limits how long an idle kept-open connection can occupy a worker.
    server->set_keep_alive_timeout(1);
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        auto stored = Find(request.path);
        if (!stored) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        const Route& route = stored->route;
        response.status = route.status;
        if (route.status >= 300) {
            response.set_content(*stored->body, "text/plain");
            return;
        }
        const size_t length = stored->length;
        std::shared_ptr<int> fd;
        if (!route.file.empty()) {
            const int raw = ::open(route.file.c_str(), O_RDONLY | O_CLOEXEC);
            if (raw < 0) {
                response.status = 500;
                return;
            }
            // The callback is copied along with the response, so the descriptor is shared and
            // closes when the last copy goes.
            fd = std::shared_ptr<int>(new int(raw), [](int* p) {
                ::close(*p);
                delete p;
            });
        }
        // Shared by the copies of the callback, so each response stalls at most once.
        auto stalled = std::make_shared<bool>(false);
        // Sends the next piece from `offset`; false ends the response by closing the connection.
        auto provide = [this, stored, fd, stalled, length](size_t offset, httplib::DataSink& sink) {
            const Route& r = stored->route;
            // Checked before the stall, so the cut wins when both fall on the same offset.
            if (r.cutAfter && offset >= *r.cutAfter) return false;
            if (r.stallAfter && offset >= *r.stallAfter && !*stalled) {
                *stalled = true;
                if (!WaitForRelease()) return false;
            }
            if (r.chunkDelay.count() > 0 && !Pause(r.chunkDelay)) return false;
            size_t n = std::min(r.chunkBytes, length - offset);
            // Pieces are trimmed to end exactly at the cut or stall point. With cutAfter 10 and a
            // body of 100 bytes, the first call sends 10 and the next, at offset 10, returns false
            // while 100 were announced.
            if (r.cutAfter) n = std::min(n, *r.cutAfter - offset);
            if (r.stallAfter && !*stalled && *r.stallAfter > offset)
                n = std::min(n, *r.stallAfter - offset);
            // Reached only when offset equals length. Chunked encoding has no announced end, so it
            // has to be marked here.
            if (n == 0) {
                if (!r.announceLength) sink.done();
                return true;
            }
            if (fd) {
                std::vector<char> buffer(n);
                // Reads at an explicit offset and may return less than n; the next call goes on
                // from what was written. Nothing read means the file has shrunk since Set(), which
                // ends the response.
                const ssize_t got = ::pread(*fd, buffer.data(), n, static_cast<off_t>(offset));
                if (got <= 0) return false;
                return sink.write(buffer.data(), static_cast<size_t>(got));
            }
            return sink.write(stored->body->data() + offset, n);
        };
        if (length == 0 && route.announceLength) {
            response.set_content("", route.contentType);
        } else if (route.announceLength) {
            response.set_content_provider(
                length, route.contentType,
                [provide](size_t offset, size_t, httplib::DataSink& sink) {
                    return provide(offset, sink);
                });
        } else {
            response.set_chunked_content_provider(route.contentType, provide);
        }
    });
    if (anyPort) {
        port_ = server->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("TestHttpServer: cannot listen on 127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port_)) {
        throw std::runtime_error("TestHttpServer: cannot listen again on port " +
                                 std::to_string(port_));
    }
    {
        std::lock_guard lock(mutex_);
        // Stop() leaves this true, and the waits of a restarted server would fail at once.
        stopping_ = false;
    }
    // Stored only after a successful bind, so Running() stays false when Listen() throws.
    server_ = std::move(server);
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestHttpServer::Stop() {
    if (!server_) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a response between its check and its wait cannot miss the
        // wake-up. Without it, a stalled worker would keep the join below waiting.
        stopping_ = true;
    }
    wake_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

void TestHttpServer::Restart() {
    Stop();
    Listen(false);
}

bool TestHttpServer::Running() const { return server_ != nullptr; }

int TestHttpServer::UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("TestHttpServer: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname() then reads back.
    address.sin_port = 0;
    socklen_t size = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("TestHttpServer: cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace kavlo::test
