/*
 * Opens files under one folder through a descriptor taken once at construction, so names keep
 * resolving in that same folder even if it is renamed. Lookups go through OpenBeneath, where the
 * kernel refuses names that lead out. Open turns a failure's errno into a message, checks the type
 * and size of what it opened, and returns a shared OpenedFile that owns the descriptor. The stored
 * root path plays no part in lookups.
 */
#include "uploading/FolderFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavlo {
namespace fs = std::filesystem;

namespace {

// Decimal megabytes, with one decimal below ten: 99999 gives "99999 bytes", 2500000 gives "2.5 MB"
// and 16777216 gives "17 MB".
std::string Megabytes(int64_t bytes) {
    if (bytes < 100000) return std::to_string(bytes) + " bytes";
    const double mb = static_cast<double>(bytes) / 1e6;
    char text[32];
    std::snprintf(text, sizeof text, mb < 10 ? "%.1f MB" : "%.0f MB", mb);
    return text;
}

}  // namespace

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The name stands for a descriptor number of the process that opens it, so it works only in this
// process and only while this object lives.
fs::path OpenedFile::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

// Reading at explicit offsets leaves the descriptor's own position alone, so each call starts at
// the first byte, whoever else shares the file.
std::string OpenedFile::Read() const {
    std::string bytes;
    bytes.resize(static_cast<size_t>(size_));
    size_t done = 0;
    // One pread may return less than asked, so the loop goes on from `done`. A file that shrank
    // since it was opened gives a shorter string; one that grew is read up to the recorded size.
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

FolderFiles::FolderFiles(const fs::path& root) : root_(root) {
    // An O_PATH descriptor cannot list or read the folder; it only serves as the starting point
    // for lookups. An empty root means the current folder.
    fd_ = ::open(root.empty() ? "." : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        // Kept at once, because building the message may change errno.
        const int code = errno;
        throw StoryFolderError(root.string() + ": " +
                               (code == ENOENT ? std::string("is missing")
                                : code == ENOTDIR
                                    ? std::string("is not a folder")
                                    : std::string("cannot be opened: ") + std::strerror(code)));
    }
}

FolderFiles::~FolderFiles() {
    if (fd_ >= 0) ::close(fd_);
}

int FolderFiles::OpenBeneath(const std::string& relative, int flags) const {
    open_how how{};
    // openat2 takes only O_DIRECTORY, O_NOFOLLOW and O_CLOEXEC beside O_PATH.
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | ((flags & O_PATH) ? 0 : O_NOCTTY));
    // The kernel applies this at each step of the lookup, so no link can be swapped in between a
    // check and the open. An absolute name, or a ".." or link that climbs above the folder, fails
    // with EXDEV.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, fd_, relative.c_str(), &how, sizeof how));
}

std::shared_ptr<OpenedFile> FolderFiles::Open(const std::string& relative, int64_t limit,
                                              const std::string& what) const {
    const std::string name = (root_ / relative).string();
    auto fail = [&](const std::string& why) -> std::shared_ptr<OpenedFile> {
        throw FolderFileError(name, why);
    };
    // A NUL would end the name early at c_str(), so another file than the one named would be
    // opened. `fail` always throws; its return type only lets the cases below be written as
    // returns.
    if (relative.empty() || relative.find('\0') != std::string::npos) fail("is not a file name");
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = OpenBeneath(relative, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        switch (code) {
            case EXDEV:
                return fail(
                    "leads out of the story folder (a symbolic link or an absolute "
                    "name); only files inside the folder are read");
            case ENOENT:
                return fail("is missing");
            case ENOTDIR:
                return fail("is missing (a part of its name is not a folder)");
            case ELOOP:
                return fail("is a loop of symbolic links");
            case ENOSYS:
                return fail("cannot be opened safely: this system lacks openat2 (Linux 5.6)");
            default:
                return fail(std::string("cannot be read: ") + std::strerror(code));
        }
    }
    auto file = std::make_shared<OpenedFile>(fd, 0);  // closes it on every way out
    struct stat info {};
    // Asks the descriptor, not the name, so the checks below concern the very file that will be
    // read, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0) fail(std::string("cannot be read: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) fail("is a folder, not a file");
    if (!S_ISREG(info.st_mode)) fail("is not a regular file (a device, FIFO or socket)");
    // A file of exactly `limit` bytes passes.
    if (limit > 0 && info.st_size > limit)
        fail("is " + Megabytes(info.st_size) + ", more than the limit of " + Megabytes(limit) +
             (what.empty() ? "" : " (" + what + ")"));
    // Back to blocking reads for the file's readers.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Set only after the checks pass; until then the object holds 0 and serves just to close the
    // descriptor.
    file->size_ = static_cast<int64_t>(info.st_size);
    return file;
}

std::string FolderFiles::Read(const std::string& relative, int64_t limit,
                              const std::string& what) const {
    return Open(relative, limit, what)->Read();
}

// O_PATH needs no read permission on the file itself, so an unreadable file still exists. A loop
// of links also answers true, and the caller's Open then reports the real cause.
bool FolderFiles::Exists(const std::string& relative) const {
    const int fd = OpenBeneath(relative, O_PATH);
    if (fd < 0) return errno != ENOENT;  // Open says what else is wrong
    ::close(fd);
    return true;
}

fs::path FolderFiles::OutputFolder(const std::string& name) const {
    const std::string path = (root_ / name).string();
    // EEXIST does not settle it: the existing entry may be a link or a file. The open below
    // decides, since O_DIRECTORY with O_NOFOLLOW accepts only a real folder.
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST)
        throw StoryFolderError(path + ": cannot be made: " + std::strerror(errno));
    const int fd = OpenBeneath(name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        throw StoryFolderError(path + ": must be a folder of its own inside the story folder " +
                               "(not a symbolic link or a file); remove it and run again");
    ::close(fd);
    return root_ / name;
}

}  // namespace kavlo
