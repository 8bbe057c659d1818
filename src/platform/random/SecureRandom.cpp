/*
 * Draws bytes from getrandom and maps them to characters without bias. Text takes its bytes from
 * Fill, so a failure of the kernel source reaches the callers of both as an exception.
 */
#include "platform/random/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kavlo {

void SecureRandom::Fill(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // May return fewer bytes than asked for, so the loop moves on by what it got. A signal
        // before any byte arrives (EINTR) is simply tried again.
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("No cryptographic randomness: ") +
                                     std::strerror(errno));
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
}

std::string SecureRandom::Text(size_t length, std::string_view alphabet) {
    // One byte picks one character, hence at most 256.
    if (alphabet.size() < 2 || alphabet.size() > 256)
        throw std::invalid_argument("SecureRandom::Text needs 2 to 256 characters");
    // Rejection sampling keeps every character equally likely: bytes at or above the largest
    // multiple of the alphabet's size are drawn again.
    const unsigned limit = 256u - (256u % alphabet.size());
    std::string text;
    text.reserve(length);
    std::vector<unsigned char> pool(length + 16);
    while (text.size() < length) {
        Fill(pool.data(), pool.size());
        for (unsigned char byte : pool) {
            // With the 62 default characters the limit is 248: byte 247 gives index 61, "9", while
            // 248 to 255 are skipped, as they would favour the first eight characters.
            if (byte >= limit) continue;
            text.push_back(alphabet[byte % alphabet.size()]);
            if (text.size() == length) break;
        }
    }
    return text;
}

}  // namespace kavlo
