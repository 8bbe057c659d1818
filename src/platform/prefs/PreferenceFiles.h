#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace kavlo {

// The file calls of the preference store, one virtual operation each, so that a test can make
// any of them fail (a forwarding subclass that overrides one call and defers to this one for the
// rest). Each returns 0 on success or the errno value of the failure (ENOSPC, EIO, ...); none
// throws. Any thread; no state of its own.
class PreferenceFiles {
  public:
    virtual ~PreferenceFiles() = default;

    // open(2) with O_CLOEXEC added: the descriptor in `fd` on success.
    virtual int Open(const std::filesystem::path& file, int flags, int& fd);
    // One write(2) call: `written` bytes of `size` were written (fewer is a short write; the
    // caller writes the rest). EINTR is retried here.
    virtual int Write(int fd, const char* data, size_t size, size_t& written);
    // The file's data to the disk (fdatasync(2)); `metadata` also its size and times (fsync(2)).
    virtual int Sync(int fd, bool metadata);
    virtual int Truncate(int fd, off_t size);
    virtual int Close(int fd);
    virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int Unlink(const std::filesystem::path& file);
    // The folder's entries (a new or renamed name) to the disk.
    virtual int SyncFolder(const std::filesystem::path& folder);

    // The real calls.
    static PreferenceFiles& System();
};

}  // namespace kavlo
