/*
 * Builds the socket address for a file path, refusing a path that does not fit.
 */
#include "platform/links/UnixSocketPath.h"

#include <sys/socket.h>

#include <cstring>

namespace kavlo {

bool MakeUnixAddress(const std::filesystem::path& path, sockaddr_un& address, std::string& why) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // One byte is kept for the terminating zero, which is copied too: with a 108-byte sun_path,
    // 107 bytes fit and 108 do not.
    if (text.size() >= sizeof address.sun_path) {
        why = "the socket path " + text + " is longer than a unix socket allows (" +
              std::to_string(sizeof address.sun_path - 1) + " bytes)";
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace kavlo
