/*
 * Hashes a few small samples of a file instead of the whole, so even a large file needs at most 12
 * KiB of reading.
 */
#include "server/kosync/PartialMd5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/filestore/ContentHash.h"

namespace kavlo {

std::optional<std::string> PartialMd5OfFile(const std::filesystem::path& file, std::string* error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    constexpr size_t Sample = 1024;
    HexDigest md5(HexDigest::Algorithm::Md5);
    char buffer[Sample];
    for (int i = -1; i <= 10; ++i) {
        // The offsets run 0, 1024, 4096 and so on up to 1 GiB at i = 10. A file of 3000 bytes
        // gives full samples at 0 and 1024 and nothing at 4096, where the loop stops.
        const off_t offset = i < 0 ? 0 : off_t{1024} << (2 * i);
        size_t got = 0;
        // pread may return fewer bytes than asked, so it is repeated until the sample is full or
        // the file ends.
        while (got < Sample) {
            const ssize_t n = ::pread(fd, buffer + got, Sample - got, offset + off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // errno is read before close, which may overwrite it.
                if (error) *error = std::strerror(errno);
                ::close(fd);
                return std::nullopt;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (got == 0) break;  // at or past the end of the file
        md5.Add(buffer, got);
    }
    ::close(fd);
    return md5.Hex();
}

}  // namespace kavlo
