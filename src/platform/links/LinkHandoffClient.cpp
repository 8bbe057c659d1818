/*
 * Hands a link to the app instance already running for a data folder, over a Unix domain socket.
 * Send connects, checks that the other end runs as the same user, writes one length-prefixed frame
 * and waits for a one-byte answer, which decides the outcome. ActivationOfThisLaunch reads from
 * the environment a token that can travel with the link.
 */
#include "platform/links/LinkHandoffClient.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/links/LinkHandoffServer.h"
#include "platform/links/UnixSocketPath.h"

namespace kavlo {

namespace {

// Closes the socket on every return path of Send.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// send may take only part of the data, so this goes on until all is written. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

LinkHandoffClient::Outcome LinkHandoffClient::Send(const std::filesystem::path& dataDir,
                                                   const std::string& url, std::string& why,
                                                   std::chrono::milliseconds timeout,
                                                   const std::string& activation) {
    // The activation follows the URL behind a NUL byte: 30 bytes of URL and 10 of activation make
    // a frame of 41. One that contains a NUL itself would blur that boundary, so it is left out
    // and the URL goes alone.
    const std::string frame = activation.empty() || activation.find('\0') != std::string::npos
                                  ? url
                                  : url + '\0' + activation;
    if (frame.size() > LinkHandoffServer::MaxLink) {
        why = "a link to hand over has at most " + std::to_string(LinkHandoffServer::MaxLink) +
              " bytes";
        return Outcome::Failed;
    }
    sockaddr_un address{};
    if (!MakeUnixAddress(LinkHandoffServer::SocketPath(dataDir), address, why))
        return Outcome::Failed;
    Fd sock{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) {
        why = std::string("cannot make a socket: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    const auto ms = timeout.count();
    // 2500 ms becomes 2 s and 500000 µs. The limit applies to each blocking call, not to the whole
    // exchange.
    const timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(sock.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // No socket file, or one that nobody listens on: no app is running, which is an outcome of
        // its own and leaves `why` unset.
        if (errno == ENOENT || errno == ECONNREFUSED) return Outcome::NoRunningApp;
        why = "cannot reach the running app: " + std::string(std::strerror(errno));
        return Outcome::Failed;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // Checked before anything is written, so the link never reaches a process of another user.
    if (getsockopt(sock.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
        why = "the link socket is served by another user";
        return Outcome::Failed;
    }
    // The length goes first, as four bytes in network order: 41 is sent as 00 00 00 29.
    const uint32_t length = htonl(static_cast<uint32_t>(frame.size()));
    if (!WriteAll(sock.fd, reinterpret_cast<const char*>(&length), sizeof length) ||
        (!frame.empty() && !WriteAll(sock.fd, frame.data(), frame.size()))) {
        why = "the running app did not take the link: " + std::string(std::strerror(errno));
        return Outcome::Failed;
    }
    char ack = 0;
    if (recv(sock.fd, &ack, 1, 0) != 1 || (ack != 'K' && ack != 'N')) {
        why = "the running app did not acknowledge the link";
        return Outcome::Failed;
    }
    return ack == 'K' ? Outcome::Delivered : Outcome::NamesNoStory;
}

std::string LinkHandoffClient::ActivationOfThisLaunch() {
    // The first variable that is set and not empty wins.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "";
}

}  // namespace kavlo
