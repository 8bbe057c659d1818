/*
 * Holds an exclusive flock for as long as a PublishLock object lives; closing the descriptor
 * releases it. OnFolder and OnStory differ in what they open, and both hand the descriptor, even a
 * failed one, to Take, which throws or returns the held lock.
 */
#include "uploading/PublishLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kavlo {

PublishLock::~PublishLock() {
    if (fd_ >= 0) ::close(fd_);
}

PublishLock PublishLock::Take(int fd, const std::string& what,
                              const std::function<void()>& waiting) {
    if (fd < 0) throw std::runtime_error("Cannot lock " + what + ": " + std::strerror(errno));
    // Owns the descriptor from here on, so it is closed if a later step or `waiting` throws.
    PublishLock lock(fd);
    // Tried without blocking first, so that `waiting` is called only when another holder exists.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK)
        throw std::runtime_error("Cannot lock " + what + ": " + std::strerror(errno));
    if (waiting) waiting();
    // A signal can interrupt the wait, which then simply starts again.
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            throw std::runtime_error("Cannot lock " + what + ": " + std::strerror(errno));
    return lock;
}

PublishLock PublishLock::OnFolder(const std::filesystem::path& folder,
                                  const std::function<void()>& waiting) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return Take(fd, "the story folder " + folder.string(), waiting);
}

PublishLock PublishLock::OnStory(const std::filesystem::path& lockFolder, const std::string& id,
                                 const std::function<void()>& waiting) {
    std::error_code ignored;
    // A failure here is ignored because the open below then fails too, and Take reports it.
    std::filesystem::create_directories(lockFolder, ignored);
    const std::filesystem::path file = lockFolder / ("story-" + id + ".lock");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    return Take(fd, "the story " + id + " (" + file.string() + ")", waiting);
}

}  // namespace kavlo
