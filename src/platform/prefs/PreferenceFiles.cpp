/*
 * Runs the POSIX file calls behind the preference files, each returning 0 or the errno value of
 * the failure.
 */
#include "platform/prefs/PreferenceFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kavlo {

// On failure `fd` is -1; mode 0600 matters only when `flags` create the file.
int PreferenceFiles::Open(const std::filesystem::path& file, int flags, int& fd) {
    fd = ::open(file.c_str(), flags | O_CLOEXEC, 0600);
    return fd < 0 ? errno : 0;
}

// A short write is a success: of 100 bytes, 60 taken gives 0 with `written` 60, and the caller
// must send the rest.
int PreferenceFiles::Write(int fd, const char* data, size_t size, size_t& written) {
    for (;;) {
        const ssize_t n = ::write(fd, data, size);
        if (n >= 0) {
            written = static_cast<size_t>(n);
            return 0;
        }
        // EINTR means no byte was taken, so repeating the call duplicates nothing.
        if (errno != EINTR) {
            written = 0;
            return errno;
        }
    }
}

int PreferenceFiles::Sync(int fd, bool metadata) {
    // fdatasync skips timestamps but still flushes a changed size.
    return (metadata ? ::fsync(fd) : ::fdatasync(fd)) == 0 ? 0 : errno;
}

int PreferenceFiles::Truncate(int fd, off_t size) { return ::ftruncate(fd, size) == 0 ? 0 : errno; }

int PreferenceFiles::Close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int PreferenceFiles::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PreferenceFiles::Unlink(const std::filesystem::path& file) {
    return ::unlink(file.c_str()) == 0 ? 0 : errno;
}

int PreferenceFiles::SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Saved before close, which may overwrite errno.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

PreferenceFiles& PreferenceFiles::System() {
    static PreferenceFiles files;
    return files;
}

}  // namespace kavlo
