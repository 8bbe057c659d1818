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

#include <cerrno>
#include <cstring>

#include "platform/links/UnixSocketPath.h"
#include "platform/log/Log.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool ReadExact(int fd, void* buffer, size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = recv(fd, out, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Makes `run` a folder of this user only (0700), refusing anything else in its place.
bool PrepareRunFolder(const fs::path& run, std::string& why) {
    if (mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) {
        why = Errno("cannot create " + run.string());
        return false;
    }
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
    return RunFolder(dataDir) / "links.sock";
}

std::unique_ptr<LinkHandoffServer> LinkHandoffServer::Start(const fs::path& dataDir,
                                                            LinkHandler handler, StartError& error,
                                                            std::string& why) {
    error = StartError::Failed;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    const fs::path run = RunFolder(dataDir);
    if (!PrepareRunFolder(run, why)) return nullptr;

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
    if (chmod(server->socketPath_.c_str(), 0600) != 0 || listen(server->listenFd_, 8) != 0) {
        why = Errno("cannot listen on " + server->socketPath_.string());
        return nullptr;
    }
    server->stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (server->stopFd_ < 0) {
        why = Errno("cannot make an eventfd");
        return nullptr;
    }
    server->thread_ = std::thread([s = server.get()] { s->Serve(); });
    error = StartError::None;
    return server;
}

LinkHandoffServer::~LinkHandoffServer() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(socketPath_.c_str());
    }
    if (stopFd_ >= 0) close(stopFd_);
    if (lockFd_ >= 0) close(lockFd_);  // releases the lock
}

void LinkHandoffServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Log::Error("The link hand-off stopped: {0}", std::strerror(errno));
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        HandleConnection(fd);
        close(fd);
    }
}

void LinkHandoffServer::HandleConnection(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        Log::Error("Refused a link hand-off: the peer cannot be identified");
        return;
    }
    if (peer.uid != geteuid()) {
        Log::Error(
            "Refused a link hand-off from user {0}: only this user's processes may hand "
            "links over",
            peer.uid);
        return;
    }
    const timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    uint32_t wire = 0;
    if (!ReadExact(fd, &wire, sizeof wire)) {
        Log::Error("Refused a link hand-off: no link was sent");
        return;
    }
    const uint32_t length = ntohl(wire);
    if (length > MaxLink) {
        Log::Error("Refused a link hand-off: a link of {0} bytes", length);
        return;
    }
    std::string url(length, '\0');
    if (!ReadExact(fd, url.data(), length)) {
        Log::Error("Refused a link hand-off: the link was cut short");
        return;
    }
    const char ack = handler_(url) ? 'K' : 'N';
    send(fd, &ack, 1, MSG_NOSIGNAL);
}

}  // namespace kavlo
