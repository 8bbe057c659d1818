#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kavlo {

// An exclusive lock held while it lives: on a story folder (the folder itself) or on a story id
// (a lock file in `lockFolder`). A second holder waits; `waiting` (optional) is told once that
// it does. Locks between processes of this machine; released when the process ends, however
// it ends. Throws std::runtime_error when the lock cannot be taken at all.
class PublishLock {
  public:
    static PublishLock OnFolder(const std::filesystem::path& folder,
                                const std::function<void()>& waiting = nullptr);
    static PublishLock OnStory(const std::filesystem::path& lockFolder, const std::string& id,
                               const std::function<void()>& waiting = nullptr);
    PublishLock(PublishLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PublishLock(const PublishLock&) = delete;
    PublishLock& operator=(const PublishLock&) = delete;
    ~PublishLock();

  private:
    explicit PublishLock(int fd) : fd_(fd) {}
    static PublishLock Take(int fd, const std::string& what, const std::function<void()>& waiting);
    int fd_;
};

}  // namespace kavlo
