/*
 * Drives each connection through a state machine on one epoll thread: a head is read and parsed,
 * the body is admitted and read, a worker runs the handler, the answer is written, and the
 * connection goes back to the next head or drains and closes. Worker jobs hold a connection's id,
 * not a reference, and send their result back as a posted call, so connections need no lock. Only
 * the posted calls and the stop flag are shared under the mutex. The connection count and the body
 * budget are atomic counters on the server. A step that reads or writes may close the connection,
 * so callers return right after it.
 */
#include "server/HttpEventLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log/Log.h"
#include "platform/log/LogScope.h"
#include "server/ForwardedFor.h"
#include "server/HttpServer.h"
#include "server/WorkerPool.h"

namespace kavlo {
namespace {

// Connection ids start at 1 and count up, so neither of these two marks meets a real connection in
// the epoll data.
constexpr uint64_t ListenId = 0;
constexpr uint64_t WakeId = UINT64_MAX;
// This is also the longest wait in epoll_wait, so an idle loop still notices a passed deadline
// about a quarter of a second late at worst.
constexpr auto SweepEvery = std::chrono::milliseconds(250);
constexpr size_t ReadChunk = 64 * 1024;
constexpr size_t BodyBytesPerSecond = 64 * 1024;  // the slowest body a client may send
constexpr auto DrainFor = std::chrono::seconds(2);
constexpr size_t DrainMost = 4u << 20;

std::string PeerAddress(const sockaddr_storage& peer) {
    // A peer of another address family leaves this empty.
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text,
                  sizeof text);
    return text;
}

}  // namespace

struct HttpEventLoop::Connection {
    // In Admitting and Handling a worker has the request: nothing is watched and Sweep passes over
    // the deadline. Writing serves both the final answer and the interim "100 Continue"; bodyAfter
    // tells them apart.
    enum class State { Head, Admitting, Body, Handling, Writing, Draining };

    // Never reused within a loop, unlike the descriptor, which the kernel may hand to a new
    // connection right after a close.
    uint64_t id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    std::string address;
    State state = State::Head;
    std::string in;  // read, not yet taken by a request
    HttpHead head;
    size_t headBytes = 0;
    size_t reserved = 0;  // body budget held
    bool continueSent = false;
    bool headMethod = false;  // HEAD: the answer's head only
    // The answer being written: its head, then its body.
    std::string outHead;
    // Shared ownership keeps a cached body alive until it is written, without copying it.
    std::shared_ptr<const std::string> outBody;
    // Counts through outHead and outBody as if they were one run of bytes.
    size_t sent = 0;
    bool closeAfter = false;
    bool bodyAfter = false;  // the write is the interim "100 Continue"
    // A TLS read can be stuck until the socket takes output; Watch then adds EPOLLOUT to whatever
    // is asked for.
    bool tlsWantsWrite = false;
    // The mask epoll holds for this descriptor now; 0 means it is not in the set, which decides
    // between ADD, MOD and DEL.
    uint32_t watching = 0;
    size_t drained = 0;
    Clock::time_point deadline;
};

HttpEventLoop::HttpEventLoop(HttpServer& server) : server_(server) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A failure here is tolerated: Accept and the destructor check for a negative descriptor.
    reserve_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("Cannot make an event loop");
    // The listening socket sits in the epoll set of every loop; EPOLLEXCLUSIVE keeps one new
    // connection from waking all of them.
    epoll_event listen{EPOLLIN | EPOLLEXCLUSIVE, {}};
    listen.data.u64 = ListenId;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, server_.listenFd_, &listen);
    epoll_event wake{EPOLLIN, {}};
    wake.data.u64 = WakeId;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wake);
    nextSweep_ = Clock::now() + SweepEvery;
    // Started last, because Run uses the descriptors and the sweep time set above.
    thread_ = std::thread([this] { Run(); });
}

HttpEventLoop::~HttpEventLoop() {
    // The thread is joined first, so the connections can be closed from here without a lock.
    Stop();
    std::vector<uint64_t> ids;
    // The ids are copied because Close erases from the map that is being walked.
    for (auto& [id, c] : connections_) ids.push_back(id);
    for (uint64_t id : ids) Close(id);
    close(epoll_);
    close(wake_);
    if (reserve_ >= 0) close(reserve_);
}

void HttpEventLoop::Stop() {
    // A second call, such as the destructor's after an explicit Stop, ends here.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(postedMutex_);
        stopping_ = true;
    }
    // Wakes epoll_wait at once instead of letting it run out its timeout. Run checks the flag
    // before it waits again, so posted calls still queued by then are not run.
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
}

void HttpEventLoop::Post(uint64_t id, std::function<void(Connection&)> call) {
    {
        std::lock_guard lock(postedMutex_);
        if (stopping_) return;
        posted_.emplace_back(id, std::move(call));
    }
    // The eventfd adds up its writes, so several posts before the loop wakes cost it a single
    // wake.
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
}

void HttpEventLoop::RunPosted() {
    // The counter is reset before the queue is taken. A call posted in between is then either in
    // this swap or leaves the counter set for another wake; the other way round its wake could be
    // lost.
    uint64_t count = 0;
    (void)!read(wake_, &count, sizeof count);
    std::deque<std::pair<uint64_t, std::function<void(Connection&)>>> calls;
    {
        std::lock_guard lock(postedMutex_);
        // The calls run outside the lock, so workers can go on posting while answers are written.
        calls.swap(posted_);
    }
    for (auto& [id, call] : calls) {
        auto it = connections_.find(id);
        if (it != connections_.end()) call(*it->second);
    }
}

void HttpEventLoop::Run() {
    epoll_event events[256];
    for (;;) {
        {
            std::lock_guard lock(postedMutex_);
            if (stopping_) return;
        }
        // An interrupted wait returns -1, which skips the event loop below and goes on to the
        // sweep check.
        const int ready = epoll_wait(epoll_, events, 256, static_cast<int>(SweepEvery.count()));
        for (int i = 0; i < ready; ++i) {
            const uint64_t id = events[i].data.u64;
            if (id == ListenId) {
                Accept();
            } else if (id == WakeId) {
                RunPosted();
            } else if (auto it = connections_.find(id); it != connections_.end()) {
                // The id is looked up for each event because an earlier one in the same batch,
                // such as a posted answer whose write failed, may have closed this connection.
                OnEvent(*it->second, events[i].events);
            }
        }
        if (Clock::now() >= nextSweep_) Sweep();
    }
}

void HttpEventLoop::Accept() {
    // One connection a wake: the listening socket stays ready while more wait, and wakes a loop
    // that is idle, so a burst of connections is spread over the loops instead of all landing
    // on the first one awake (which then does all of their work).
    for (int i = 0; i < 1; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(server_.listenFd_, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if ((errno == EMFILE || errno == ENFILE) && reserve_ >= 0) {
                // No descriptor left: take the waiting connection with the spare one and close
                // it, rather than leave it to wake every loop again and again.
                close(reserve_);
                const int refused = accept(server_.listenFd_, nullptr, nullptr);
                if (refused >= 0) close(refused);
                reserve_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
                continue;
            }
            return;  // EAGAIN: taken by another loop, or none waiting
        }
        // Adding before comparing claims the place in one step, so two loops cannot both take the
        // last one. With a limit of 100 and 99 open, fetch_add returns 99 and the connection
        // stays; the next gets 100, is taken off the count again and closed without an answer.
        if (server_.connections_.fetch_add(1) >= server_.options_.maxConnections) {
            server_.connections_.fetch_sub(1);
            close(fd);
            continue;
        }
        const int one = 1;
        // Sends small writes at once instead of holding them for the peer's acknowledgement.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->id = nextId_++;
        c->fd = fd;
        c->address = PeerAddress(peer);
        if (server_.tls_) {
            c->ssl = SSL_new(static_cast<SSL_CTX*>(server_.tls_));
            SSL_set_fd(c->ssl, fd);
            // No separate handshake step is needed: the first SSL_read performs it, under the
            // deadline set below.
            SSL_set_accept_state(c->ssl);
        }
        c->deadline = Clock::now() + std::chrono::milliseconds(server_.options_.keepAliveTimeoutMs);
        // The reference outlives the move, since the map owns the Connection through a pointer and
        // never relocates it.
        Connection& added = *c;
        connections_.emplace(c->id, std::move(c));
        Watch(added, EPOLLIN);
    }
}

// Nothing watched: the descriptor leaves the epoll set, since a reset connection would report
// its hang-up again and again while a handler has it.
void HttpEventLoop::Watch(Connection& c, uint32_t events) {
    if (events && c.tlsWantsWrite) events |= EPOLLOUT;
    // Spares a system call when the mask is already in place.
    if (events == c.watching) return;
    epoll_event event{events, {}};
    event.data.u64 = c.id;
    if (!events)
        epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    else
        epoll_ctl(epoll_, c.watching ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &event);
    c.watching = events;
}

void HttpEventLoop::OnEvent(Connection& c, uint32_t events) {
    // Either direction resumes the write, because SSL_write may be waiting for input. Flush may
    // destroy the connection, hence the return.
    if (c.state == Connection::State::Writing && (events & (EPOLLOUT | EPOLLIN))) {
        Flush(c);
        return;
    }
    // A hang-up or error is handled by reading: the read reports it and ReadMore closes the
    // connection.
    if (events & (EPOLLIN | EPOLLOUT | EPOLLHUP | EPOLLERR)) Pump(c);
}

// Reads at most `most` bytes more into c.in; false when the connection is gone (closed).
bool HttpEventLoop::ReadMore(Connection& c, size_t most) {
    char buffer[ReadChunk];
    while (most > 0) {
        const size_t want = std::min(most, sizeof buffer);
        ssize_t got;
        if (c.ssl) {
            // SSL_get_error also looks at the thread's error queue, where an error left by another
            // connection would be taken for this one's.
            ERR_clear_error();
            got = SSL_read(c.ssl, buffer, static_cast<int>(want));
            if (got <= 0) {
                const int error = SSL_get_error(c.ssl, static_cast<int>(got));
                c.tlsWantsWrite = error == SSL_ERROR_WANT_WRITE;
                // Nothing more for now is not a failure: the caller goes on with what c.in holds.
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
                Close(c.id);
                return false;
            }
            c.tlsWantsWrite = false;
        } else {
            got = recv(c.fd, buffer, want, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            // Zero means the peer has closed its side; that ends the connection even in the middle
            // of a request.
            if (got <= 0) {
                Close(c.id);
                return false;
            }
        }
        // Bytes read while draining are counted and dropped, and past the limit the connection
        // closes without waiting for its deadline.
        if (c.state == Connection::State::Draining) {
            c.drained += static_cast<size_t>(got);
            if (c.drained > DrainMost) {
                Close(c.id);
                return false;
            }
        } else {
            // Tested before the append, so only the first byte replaces the idle deadline. Later
            // bytes do not extend it, and a head sent byte by byte still has to finish in time.
            if (c.in.empty() && c.state == Connection::State::Head)
                // The first byte of a request: its head must now come in time.
                c.deadline =
                    Clock::now() + std::chrono::milliseconds(server_.options_.requestTimeoutMs);
            c.in.append(buffer, static_cast<size_t>(got));
        }
        most -= static_cast<size_t>(got);
    }
    return true;
}

void HttpEventLoop::Pump(Connection& c) {
    const uint64_t id = c.id;
    switch (c.state) {
        case Connection::State::Head: {
            // One byte above the limit is allowed in, so that the parser can see an oversized head
            // and refuse it. The room is never 0: an empty buffer gets MaxHeadBytes + 1, one
            // already at the limit gets 1.
            const size_t room = HttpHeadParser::MaxHeadBytes + 1 -
                                std::min(c.in.size(), HttpHeadParser::MaxHeadBytes);
            if (!ReadMore(c, room)) return;
            Advance(c);
            return;
        }
        case Connection::State::Body: {
            // Reads no further than this body: with a 200-byte head, a length of 1000 and 500
            // bytes in hand, 700 are wanted. Bytes of a following request stay in the socket, and
            // Dispatch can move the buffer instead of copying.
            const size_t want = c.headBytes + c.head.contentLength - c.in.size();
            if (!ReadMore(c, want)) return;
            if (c.in.size() >= c.headBytes + c.head.contentLength)
                Dispatch(c);
            else
                Watch(c, EPOLLIN);
            return;
        }
        case Connection::State::Draining:
            if (!ReadMore(c, DrainMost)) return;
            if (connections_.count(id)) Watch(c, EPOLLIN);
            return;
        default:
            return;  // a handler has it: nothing is read meanwhile
    }
}

// A head is in c.in (or part of one): parse it and go on as far as possible.
void HttpEventLoop::Advance(Connection& c) {
    // Each pass parses from the first byte again, so c.in must keep the whole head until the
    // request is dispatched or answered. An empty buffer simply waits for more.
    const auto result =
        c.in.empty() ? HttpHeadParser::Result{} : HttpHeadParser::Parse(c.in, c.head);
    if (result.outcome == HttpHeadParser::Outcome::NeedMore) {
        // Bytes TLS already decrypted are not seen by epoll: read them now.
        if (c.ssl && SSL_pending(c.ssl) > 0)
            Pump(c);
        else
            Watch(c, EPOLLIN);
        return;
    }
    if (result.outcome == HttpHeadParser::Outcome::Refused) {
        // The connection closes, since after a refused head it is not known where the next request
        // would begin.
        Respond(c, HttpResponse::Error(result.status, result.why), true);
        return;
    }
    c.headBytes = result.headBytes;
    c.headMethod = c.head.request.method == "HEAD";
    HttpRequest& request = c.head.request;
    // The counter is shared by the loops, so ids differ between them; a previous count of 41 ends
    // the id in "-42". Relaxed order is enough, as only uniqueness matters.
    request.id = "r" + server_.instance_ + "-" +
                 std::to_string(server_.requests_.fetch_add(1, std::memory_order_relaxed) + 1);
    request.clientAddress = c.address;
    // The parser joined repeated X-Forwarded-For fields with commas, so this sees them as one
    // list.
    request.clientAddress = ForwardedFor::ClientAddress(
        c.address, request.Header("x-forwarded-for"), server_.options_.trustedProxies);
    const HttpServerOptions& options = server_.options_;
    // The test for empty matters: every path starts with an empty prefix, which would give all
    // requests the large limit.
    const bool large = !options.largeBodyPathPrefix.empty() &&
                       request.path.starts_with(options.largeBodyPathPrefix);
    const size_t limit = large ? options.largeBodyBytes : options.maxBodyBytes;
    // Decided on the announced length, before any budget is held for the body.
    if (c.head.contentLength > limit) {
        Respond(c, HttpResponse::Error(413, "The request body is too large"), true);
        return;
    }
    if (c.head.contentLength == 0) {
        // Runs on the loop's own thread, so a slow answer here holds up every connection of this
        // loop. No answer, or an exception, passes the request on to a worker.
        if (server_.quick_) {
            std::optional<HttpResponse> answer;
            {
                LogScope scope(request.id);
                try {
                    answer = server_.quick_(request);
                } catch (const std::exception& e) {
                    Log::Error("Request {0} {1} failed: {2}", request.method, request.path,
                               e.what());
                }
            }
            if (answer) {
                // Takes off only this head; what follows belongs to the next request.
                c.in.erase(0, c.headBytes);
                Respond(c, std::move(*answer), !c.head.keepAlive);
                return;
            }
        }
        Dispatch(c);
        return;
    }
    if (!server_.admission_ || (server_.admits_ && !server_.admits_(c.head.request))) {
        StartBody(c);
        return;
    }
    if (c.in.size() >= c.headBytes + c.head.contentLength) {
        // The body came with the head: nothing is saved by refusing before it is read, so the
        // admission and the handler run in one job, without a trip back to this loop between.
        if (ReserveBody(c)) Dispatch(c, true);
        return;
    }
    // The head alone decides whether the body is worth reading: on a worker, since that may
    // ask the database.
    c.state = Connection::State::Admitting;
    Watch(c, 0);
    // The job gets a copy of the request, because the connection keeps its own for Dispatch after
    // the body is read.
    server_.workers_->Post([this, id = c.id, request = c.head.request, &server = server_] {
        LogScope scope(request.id);
        std::optional<HttpResponse> refusal = Admission(server, request);
        Post(id, [this, refusal = std::move(refusal)](Connection& c) mutable {
            if (refusal)
                Respond(c, std::move(*refusal), true);
            else
                StartBody(c);
        });
    });
}

// The admission's refusal of a request by its head, if any; on a worker.
std::optional<HttpResponse> HttpEventLoop::Admission(HttpServer& server,
                                                     const HttpRequest& request) {
    try {
        return server.admission_(request);
    } catch (const std::exception& e) {
        // A check that throws counts as a refusal, so a failing database does not let the request
        // through.
        Log::Error("Request {0} {1} failed: {2}", request.method, request.path, e.what());
        return HttpResponse::Error(500, "The request failed on the server");
    }
}

bool HttpEventLoop::ReserveBody(Connection& c) {
    const size_t length = c.head.contentLength;
    // Claimed first and checked after, as with connections: with a budget of 100 and 80 held, a
    // body of 30 makes 110 and is given back, while one of 20 just fits. On false the refusal has
    // been sent and the connection may be gone.
    if (server_.bodyBytes_.fetch_add(length) + length > server_.options_.bodyBudgetBytes) {
        server_.bodyBytes_.fetch_sub(length);
        Respond(c,
                HttpResponse::Error(503, "The service is receiving too much at once")
                    .With("Retry-After", "1"),
                true);
        return false;
    }
    c.reserved = length;
    return true;
}

void HttpEventLoop::StartBody(Connection& c) {
    if (!ReserveBody(c)) return;
    const size_t length = c.head.contentLength;
    c.state = Connection::State::Body;
    // Whole seconds are added by size: a 1 MiB body adds 16 to the request timeout here, one under
    // 64 KiB adds none.
    c.deadline = Clock::now() + std::chrono::milliseconds(server_.options_.requestTimeoutMs) +
                 std::chrono::seconds(length / BodyBytesPerSecond);
    c.in.reserve(c.headBytes + length);
    // Only a client that has sent no body byte yet is waiting for the interim answer; one already
    // sending is read straight on.
    if (c.head.expectContinue && c.in.size() == c.headBytes && !c.continueSent) {
        c.continueSent = true;
        c.outHead = "HTTP/1.1 100 Continue\r\n\r\n";
        c.outBody.reset();
        c.sent = 0;
        // Makes Finished go back to the body instead of treating this write as the request's
        // answer.
        c.bodyAfter = true;
        c.state = Connection::State::Writing;
        Flush(c);
        return;
    }
    if (c.in.size() >= c.headBytes + length)
        Dispatch(c);
    else
        Pump(c);
}

void HttpEventLoop::Dispatch(Connection& c, bool admitFirst) {
    // Only the request is moved out; contentLength is still needed below and keepAlive when the
    // answer comes back.
    HttpRequest request = std::move(c.head.request);
    const size_t end = c.headBytes + c.head.contentLength;
    if (c.in.size() == end && c.head.contentLength > 0) {
        c.in.erase(0, c.headBytes);  // the body moves into the request, not copied
        request.body = std::move(c.in);
        c.in.clear();
    } else {
        // Bytes past the body stay for the next request: with a 200-byte head, a 50-byte body and
        // 400 bytes read, 150 remain.
        request.body = c.in.substr(c.headBytes, c.head.contentLength);
        c.in.erase(0, end);
    }
    c.state = Connection::State::Handling;
    // Nothing more is read until the answer is out, so pipelined requests are answered one at a
    // time and in order.
    Watch(c, 0);
    server_.workers_->Post([this, id = c.id, request = std::move(request), admitFirst,
                            &server = server_] {
        LogScope scope(request.id);
        std::optional<HttpResponse> refusal;
        if (admitFirst) refusal = Admission(server, request);
        const bool refused = refusal.has_value();
        HttpResponse response;
        if (refused) {
            response = std::move(*refusal);
        } else {
            try {
                response = server.handler_(request);
            } catch (const std::exception& e) {
                Log::Error("Request {0} {1} failed: {2}", request.method, request.path, e.what());
                response = HttpResponse::Error(500, "The request failed on the server");
            }
        }
        Post(id, [this, response = std::move(response), refused](Connection& c) mutable {
            // The budget is given back once the handler is done with the body, not held while a
            // slow client reads the answer.
            ReleaseBody(c);
            Respond(c, std::move(response), refused || !c.head.keepAlive);
        });
    });
}

void HttpEventLoop::ReleaseBody(Connection& c) {
    if (c.reserved) server_.bodyBytes_.fetch_sub(c.reserved);
    // Clearing the amount makes repeated calls harmless; Close and Finished also come through
    // here.
    c.reserved = 0;
}

void HttpEventLoop::Respond(Connection& c, HttpResponse response, bool close) {
    const bool head = c.headMethod;
    c.closeAfter = close;
    c.bodyAfter = false;
    c.outHead = HttpServer::Head(response, !close, head);
    c.outBody.reset();
    // Answers to HEAD and those with status 204 or 304 go out without a body, even if the handler
    // set one.
    if (!head && response.status != 204 && response.status != 304) {
        if (response.sharedBody)
            c.outBody = std::move(response.sharedBody);
        else if (!response.body.empty())
            c.outBody = std::make_shared<const std::string>(std::move(response.body));
    }
    // Small answers go out in one segment with their head.
    if (c.outBody && c.outBody->size() < 16384) {
        c.outHead += *c.outBody;
        c.outBody.reset();
    }
    c.sent = 0;
    c.state = Connection::State::Writing;
    c.deadline = Clock::now() + std::chrono::milliseconds(server_.options_.requestTimeoutMs);
    Flush(c);
}

void HttpEventLoop::Flush(Connection& c) {
    const size_t total = c.outHead.size() + (c.outBody ? c.outBody->size() : 0);
    while (c.sent < total) {
        const char* data;
        size_t size;
        // With a 200-byte head, a 50000-byte body and 10200 bytes sent, writing goes on at body
        // offset 10000 with 40000 left.
        if (c.sent < c.outHead.size()) {
            data = c.outHead.data() + c.sent;
            size = c.outHead.size() - c.sent;
        } else {
            data = c.outBody->data() + (c.sent - c.outHead.size());
            size = total - c.sent;
        }
        ssize_t wrote;
        if (c.ssl) {
            ERR_clear_error();
            wrote = SSL_write(c.ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            if (wrote <= 0) {
                const int error = SSL_get_error(c.ssl, static_cast<int>(wrote));
                if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
                    // OpenSSL expects a write that could not finish to be repeated with the same
                    // data. That holds because sent and both buffers stay untouched until Flush
                    // runs again.
                    Watch(c, error == SSL_ERROR_WANT_WRITE ? EPOLLOUT : EPOLLIN);
                    return;
                }
                Close(c.id);
                return;
            }
        } else if (c.sent < c.outHead.size() && c.outBody) {
            // The rest of the head and the whole body go in one call; a partial write may end in
            // either, and the next round works out where from sent.
            iovec parts[2] = {{const_cast<char*>(data), size},
                              {const_cast<char*>(c.outBody->data()), c.outBody->size()}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = 2;
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE and by default end the process.
            wrote = sendmsg(c.fd, &message, MSG_NOSIGNAL);
        } else {
            wrote = send(c.fd, data, size, MSG_NOSIGNAL);
        }
        if (!c.ssl && wrote < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                Watch(c, EPOLLOUT);
                return;
            }
            Close(c.id);
            return;
        }
        c.sent += static_cast<size_t>(wrote);
        // Every bit of progress renews the deadline, so a long answer may take its time but a
        // stalled reader is cut off.
        c.deadline = Clock::now() + std::chrono::milliseconds(server_.options_.requestTimeoutMs);
    }
    Finished(c);
}

void HttpEventLoop::Finished(Connection& c) {
    c.outHead.clear();
    c.outBody.reset();
    if (c.bodyAfter) {
        c.bodyAfter = false;
        c.state = Connection::State::Body;
        Pump(c);
        return;
    }
    if (c.closeAfter) {
        ReleaseBody(c);
        // Whatever the client still sends is read and dropped for a moment, so that closing
        // with unread bytes does not reset the connection before the answer is read.
        if (c.ssl) SSL_shutdown(c.ssl);
        // Ends only the sending side: the client sees the end of the answer while its own bytes
        // can still be read.
        shutdown(c.fd, SHUT_WR);
        c.state = Connection::State::Draining;
        c.in.clear();
        c.in.shrink_to_fit();
        // Reading does not renew this deadline, so draining ends after two seconds even if the
        // client keeps sending.
        c.deadline = Clock::now() + DrainFor;
        Watch(c, EPOLLIN);
        return;
    }
    c.state = Connection::State::Head;
    c.continueSent = false;
    c.headMethod = false;
    c.head = HttpHead{};
    c.headBytes = 0;
    // Bytes already in hand mean the next request has begun. ReadMore sets the head's deadline
    // only on an empty buffer, so it has to be set here.
    c.deadline =
        Clock::now() + std::chrono::milliseconds(c.in.empty() ? server_.options_.keepAliveTimeoutMs
                                                              : server_.options_.requestTimeoutMs);
    // Idle connections give back the memory of their last request.
    if (c.in.empty()) c.in.shrink_to_fit();
    Advance(c);  // a pipelined request may be waiting already
}

// Taking an id makes closing twice harmless. Any reference to the connection is dead after the
// erase.
void HttpEventLoop::Close(uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    ReleaseBody(c);
    if (c.watching) epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    if (c.ssl) SSL_free(c.ssl);
    // SSL_free leaves the socket open, because SSL_set_fd does not pass on its ownership.
    close(c.fd);
    connections_.erase(it);
    server_.connections_.fetch_sub(1);
}

void HttpEventLoop::Sweep() {
    const auto now = Clock::now();
    nextSweep_ = now + SweepEvery;
    std::vector<uint64_t> expired;
    // A request with a worker is exempt however old its deadline, so a handler's running time is
    // not limited here.
    for (auto& [id, c] : connections_)
        if (c->state != Connection::State::Admitting && c->state != Connection::State::Handling &&
            c->deadline <= now)
            expired.push_back(id);
    for (uint64_t id : expired) Close(id);
}

}  // namespace kavlo
