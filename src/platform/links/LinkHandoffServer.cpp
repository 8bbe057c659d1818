/*
 * Makes this process the receiver of links for one data folder. Start prepares the private
 * folders, takes a file lock, binds the socket and starts a thread last of all; the destructor
 * undoes this in a fixed order. The lock, not the socket file, decides which process is the
 * running app, so the socket path is touched only once the lock is held. The thread runs one poll
 * loop over the listening socket, a stop signal and the open connections, each gathering its frame
 * piece by piece. No mutex guards the fields: they are set before the thread starts and torn down
 * after it is joined.
 */
#include "platform/links/LinkHandoffServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/links/UnixSocketPath.h"
#include "platform/log/Log.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {

// Reads errno, so call it straight after the failing call, before a close or another system call
// can overwrite the reason.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Makes `run` a folder of this user only (0700), refusing anything else in its place.
bool PrepareRunFolder(const fs::path& run, std::string& why) {
    // An existing entry is no error here, as the folder stays from one run to the next; the checks
    // below decide whether it will do. Only the last part of the path is made, so the parent must
    // exist.
    if (mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) {
        why = Errno("cannot create " + run.string());
        return false;
    }
    // A symbolic link or a plain file fails to open with these flags. The checks and the mode
    // change then go through the descriptor, so they act on one and the same folder even if the
    // path is replaced meanwhile.
    const int fd = open(run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = Errno(run.string() + " is not a plain folder");
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        why = Errno("cannot inspect " + run.string());
    } else if (st.st_uid != geteuid()) {
        why = run.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        // The mask takes in the setuid, setgid and sticky bits too: a folder of mode 02700 is set
        // back to 0700.
        ok = false;
    } else if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        why = Errno("cannot make " + run.string() + " private");
        ok = false;
    }
    close(fd);
    return ok;
}

}  // namespace

fs::path LinkHandoffServer::RunFolder(const fs::path& dataDir) { return dataDir / "run"; }

fs::path LinkHandoffServer::SocketPath(const fs::path& dataDir) {
    // $XDG_RUNTIME_DIR: the user's own folder for sockets (mode 0700, gone at log-out), when it
    // is one; a socket per data folder, named by a hash of the folder's path.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && fs::path(runtime).is_absolute() && stat(runtime, &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) {
        // "/home/u/data/" and "/home/u/x/../data" must give the same name as "/home/u/data":
        // normalising removes the "..", and the empty file name that a trailing slash leaves is
        // cut off. This works on the text alone, so a relative path or one through a symbolic link
        // hashes differently from the folder's real path.
        fs::path data = dataDir.lexically_normal();
        if (data.filename().empty()) data = data.parent_path();
        uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
        for (unsigned char c : data.string()) hash = (hash ^ c) * 0x100000001b3ull;
        char name[32];
        // 6 characters, 16 zero-padded hex digits and 5 characters make 27, which with the NUL
        // fits the 32 bytes.
        std::snprintf(name, sizeof name, "links-%016llx.sock",
                      static_cast<unsigned long long>(hash));
        return fs::path(runtime) / "kavlo" / name;
    }
    return RunFolder(dataDir) / "links.sock";
}

std::unique_ptr<LinkHandoffServer> LinkHandoffServer::Start(const fs::path& dataDir,
                                                            LinkHandler handler, StartError& error,
                                                            std::string& why) {
    // Set first so that an early return reports Failed unless it says otherwise; a lock held
    // elsewhere and success are the two cases that change it.
    error = StartError::Failed;
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, the mkdir in
    // PrepareRunFolder fails and gives the reason.
    fs::create_directories(dataDir, ec);
    const fs::path run = RunFolder(dataDir);
    if (!PrepareRunFolder(run, why)) return nullptr;
    const fs::path socketFolder = SocketPath(dataDir).parent_path();
    if (socketFolder != run) {
        fs::create_directories(socketFolder, ec);
        if (!PrepareRunFolder(socketFolder, why)) return nullptr;
    }

    // From here an early return destroys the half-built server, whose destructor closes just the
    // descriptors that were opened.
    std::unique_ptr<LinkHandoffServer> server(new LinkHandoffServer());
    server->handler_ = std::move(handler);
    server->socketPath_ = SocketPath(dataDir);
    sockaddr_un address{};
    if (!MakeUnixAddress(server->socketPath_, address, why)) return nullptr;

    const fs::path lock = run / "app.lock";
    server->lockFd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (server->lockFd_ < 0) {
        why = Errno("cannot open " + lock.string());
        return nullptr;
    }
    // Does not wait for the lock. The kernel drops an flock when its holder ends, even by a crash,
    // so a leftover app.lock file blocks nobody; the lock counts, not the file.
    if (flock(server->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            error = StartError::AlreadyRunning;
            why = "another Kavlo runs for the data folder " + dataDir.string();
        } else {
            why = Errno("cannot lock " + lock.string());
        }
        return nullptr;
    }
    // We hold the lock: a socket file left here is from an app that ended without cleaning up.
    unlink(server->socketPath_.c_str());
    server->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listenFd_ < 0) {
        why = Errno("cannot make a socket");
        return nullptr;
    }
    if (bind(server->listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        why = Errno("cannot bind " + server->socketPath_.string());
        return nullptr;
    }
    // The mode is narrowed before listen, since no connection can be made until then.
    if (chmod(server->socketPath_.c_str(), 0600) != 0 || listen(server->listenFd_, 8) != 0) {
        why = Errno("cannot listen on " + server->socketPath_.string());
        return nullptr;
    }
    server->stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (server->stopFd_ < 0) {
        why = Errno("cannot make an eventfd");
        return nullptr;
    }
    // Started last, because Serve reads the descriptors and the handler without a lock. The raw
    // pointer stays good since the destructor joins the thread.
    server->thread_ = std::thread([s = server.get()] { s->Serve(); });
    error = StartError::None;
    return server;
}

LinkHandoffServer::~LinkHandoffServer() {
    if (thread_.joinable()) {
        // An eventfd takes a write of exactly 8 bytes and then polls as readable, which ends
        // Serve. The join waits for a handler call under way and must come before the descriptors
        // are closed.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    // When Start failed to get the lock, listenFd_ is still -1, so the other app's socket file is
    // left alone. Otherwise the file is removed while the lock is still held, so it cannot be one
    // that a next app has just bound.
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(socketPath_.c_str());
    }
    if (stopFd_ >= 0) close(stopFd_);
    if (lockFd_ >= 0) close(lockFd_);  // releases the lock
}

void LinkHandoffServer::Serve() {
    using Clock = std::chrono::steady_clock;
    std::vector<Connection> open;
    for (;;) {
        // Rebuilt each round with a fixed layout: 0 is the listening socket, 1 the stop signal,
        // and i + 2 belongs to open[i].
        std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (const auto& c : open) fds.push_back({c.fd, POLLIN, 0});
        // Waits without limit when nothing is open, else until the nearest deadline: with 1200 ms
        // and 300 ms left, 300. Rounding up keeps a remainder of 0.4 ms from becoming 0 and
        // spinning the loop; a passed deadline gives 0.
        int timeout = -1;
        const auto now = Clock::now();
        for (const auto& c : open) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
            timeout = timeout < 0 ? static_cast<int>(std::max<int64_t>(left, 0))
                                  : std::min(timeout, static_cast<int>(std::max<int64_t>(left, 0)));
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            Log::Error("The link hand-off stopped: {0}", std::strerror(errno));
            break;
        }
        if (fds[1].revents) break;
        // Connections first, in the order they came, then the deadlines, then new ones.
        std::vector<Connection> still;
        for (size_t i = 0; i < open.size(); ++i) {
            Connection& c = open[i];
            bool done = false;
            // Hang-ups and errors count as well as data; ReadFrom learns from recv which it is.
            if (fds[i + 2].revents) done = ReadFrom(c);
            // Tested after reading, so a frame completed at the last moment is still served.
            // Arriving bytes do not extend the deadline.
            if (!done && Clock::now() >= c.deadline) {
                Log::Error(c.in.size() < 4 ? "Refused a link hand-off: no link was sent"
                                           : "Refused a link hand-off: the link was cut short");
                done = true;
            }
            if (done)
                close(c.fd);
            else
                still.push_back(std::move(c));
        }
        open = std::move(still);
        if (fds[0].revents & POLLIN) {
            // One connection is accepted per round; others still waiting make the next poll return
            // at once. Without the non-blocking flag, ReadFrom would stall the whole loop on a
            // slow sender.
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            if (!PeerIsThisUser(fd) || open.size() >= MaxConnections) {
                if (open.size() >= MaxConnections)
                    Log::Error("Refused a link hand-off: {0} are under way", MaxConnections);
                close(fd);
                continue;
            }
            open.push_back(Connection{fd, Clock::now() + ConnectionDeadline, {}});
        }
    }
    for (const auto& c : open) close(c.fd);
}

bool LinkHandoffServer::PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel records these credentials when the peer connects; the sender does not supply them
    // in the frame.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        Log::Error("Refused a link hand-off: the peer cannot be identified");
        return false;
    }
    if (peer.uid != geteuid()) {
        Log::Error(
            "Refused a link hand-off from user {0}: only this user's processes may hand "
            "links over",
            peer.uid);
        return false;
    }
    return true;
}

// Asks first for the 4 length bytes, then for no more than the frame still lacks, so `in` never
// exceeds 4 + MaxLink bytes. For a length of 5000 the body takes at least two reads, of 4096 and
// 904 bytes. The handler runs inside this call, and other connections wait meanwhile.
bool LinkHandoffServer::ReadFrom(Connection& c) {
    char buffer[4096];
    for (;;) {
        size_t want = sizeof buffer;
        if (c.in.size() >= 4) {
            uint32_t wire = 0;
            std::memcpy(&wire, c.in.data(), 4);
            const uint32_t length = ntohl(wire);
            if (length > MaxLink) {
                Log::Error("Refused a link hand-off: a link of {0} bytes", length);
                return true;
            }
            const size_t whole = 4 + static_cast<size_t>(length);
            // A length of 0 is complete with its header alone and gives the handler two empty
            // strings.
            if (c.in.size() >= whole) {
                const std::string frame = c.in.substr(4, length);
                const size_t nul = frame.find('\0');
                const bool story = handler_(frame.substr(0, nul),
                                            nul == std::string::npos ? "" : frame.substr(nul + 1));
                const char ack = story ? 'K' : 'N';
                // Without MSG_NOSIGNAL a sender that has already gone would raise SIGPIPE and
                // could end the app. The result is ignored, as the handler has had the link by
                // now.
                send(c.fd, &ack, 1, MSG_NOSIGNAL);
                return true;
            }
            want = std::min(want, whole - c.in.size());
        } else {
            want = 4 - c.in.size();
        }
        const ssize_t got = recv(c.fd, buffer, want, 0);
        if (got < 0 && errno == EINTR) continue;
        // Nothing more has arrived yet: the bytes so far stay in `in` and Serve calls again after
        // a later poll.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (got <= 0) {
            Log::Error(c.in.size() < 4 ? "Refused a link hand-off: no link was sent"
                                       : "Refused a link hand-off: the link was cut short");
            return true;
        }
        c.in.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace kavlo
