#pragma once

#include <sys/un.h>

#include <filesystem>
#include <string>

namespace kavlo {

// Fills `address` for the unix socket at `path`; false with `why` when the path does not fit
// (a unix socket path holds at most 107 bytes).
bool MakeUnixAddress(const std::filesystem::path& path, sockaddr_un& address, std::string& why);

}  // namespace kavlo
