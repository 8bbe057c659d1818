#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavlo {

// Random bytes and texts from the kernel's cryptographic source (getrandom), for anything that
// must not be guessed: short-link paths, registration tokens, install ids. Any thread.
// Throws std::runtime_error when the kernel cannot supply randomness (never silently weak).
class SecureRandom {
  public:
    // Letters and digits: safe in URL paths, MQTT topic levels and file names.
    static constexpr std::string_view Alphanumeric =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

    static void Fill(void* buffer, size_t size);
    // `length` characters drawn uniformly from `alphabet` (2 to 256 distinct characters).
    static std::string Text(size_t length, std::string_view alphabet = Alphanumeric);
};

}  // namespace kavlo
