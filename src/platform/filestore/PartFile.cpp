/*
 * Collects a file's bytes under a unique hidden name in the destination's folder, then renames it
 * into place in one step. The order is CreateBeside, any number of Writes, then one Commit. An fd_
 * of -1 means the descriptor is already closed, and committed_ tells the destructor whether the
 * temporary file still has to go. RemoveStale needs no PartFile: it finds leftovers by their name
 * and age.
 */
#include "platform/filestore/PartFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace kavlo {
namespace fs = std::filesystem;
namespace {

std::string ErrnoText(int code) { return std::strerror(code); }

// Ten base-36 digits, lowest first: a value of 37 would give "1100000000". The shared counter sets
// threads apart even if their generators agree, and a clash that still happens is caught by O_EXCL
// in CreateBeside.
std::string RandomSuffix() {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 rng(std::random_device{}() ^
                                     (static_cast<uint64_t>(::getpid()) << 32));
    const uint64_t value = rng() ^ counter.fetch_add(1, std::memory_order_relaxed);
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    uint64_t v = value;
    for (int i = 0; i < 10; ++i) {
        suffix += digits[v % 36];
        v /= 36;
    }
    return suffix;
}

}  // namespace

PartFile::PartFile(fs::path destination, fs::path tempPath, int fd)
    : destination_(std::move(destination)), tempPath_(std::move(tempPath)), fd_(fd) {}

std::unique_ptr<PartFile> PartFile::CreateBeside(const fs::path& destination, std::string* error) {
    const fs::path folder = destination.parent_path();
    std::string name = destination.filename().string();
    // The longest temporary name is then 1 + 200 + 1 + 10 + 5 = 217 bytes, against a limit of 255.
    if (name.size() > 200) name.resize(200);  // keeps the temporary name within NAME_MAX
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temp = folder / ("." + name + "." + RandomSuffix() + ".part");
        // O_EXCL refuses a name that exists, so two writers never share a file. Only that clash is
        // worth another try with a new suffix; other errors end the loop.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::unique_ptr<PartFile>(new PartFile(destination, std::move(temp), fd));
        if (errno == EEXIST) continue;
        const int code = errno;
        if (error)
            *error =
                "cannot create a file in the folder " + folder.string() + ": " + ErrnoText(code);
        return nullptr;
    }
    if (error) *error = "cannot create a temporary file in the folder " + folder.string();
    return nullptr;
}

size_t PartFile::RemoveStale(const fs::path& folder, fs::file_time_type before) {
    size_t removed = 0;
    std::error_code ec;
    // A missing folder sets `ec` and the loop never starts; an error while walking ends the scan
    // with the count so far.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // ".clip.mp4.x1.part" matches, "clip.part" does not, as it lacks the leading dot.
        const bool temporary =
            name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0;
        std::error_code fileError;
        if (!temporary || !it->is_regular_file(fileError)) continue;
        const auto written = it->last_write_time(fileError);
        if (!fileError && written < before && fs::remove(it->path(), fileError)) ++removed;
    }
    return removed;
}

PartFile::~PartFile() {
    if (!committed_) Discard();
}

// Runs twice after a failed Commit, there and again in the destructor. The -1 keeps the second run
// from closing a descriptor number that may by then belong to another file.
void PartFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ::unlink(tempPath_.c_str());
}

bool PartFile::Write(const void* data, size_t size, std::string* error) {
    const char* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            if (error) *error = "cannot write " + destination_.string() + ": " + ErrnoText(code);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        written_ += n;
    }
    constexpr int64_t kWritebackStep = 8 << 20;
    // With 1 MiB writes this fires on each eighth one, for the 8 MiB since the last start. The
    // result is ignored because it is only a head start: fsync in Commit gives the guarantee.
    if (writebackEarly_ && written_ - writebackFrom_ >= kWritebackStep) {
        // Asks the kernel to start writing these pages now; does not wait for them.
        ::sync_file_range(fd_, writebackFrom_, written_ - writebackFrom_, SYNC_FILE_RANGE_WRITE);
        writebackFrom_ = written_;
    }
    return true;
}

bool PartFile::Commit(bool durable, std::string* error) {
    // Copies errno first, since building the text and the calls in Discard can change it.
    auto fail = [&](const std::string& what) {
        const int code = errno;
        if (error) *error = what + " " + destination_.string() + ": " + ErrnoText(code);
        Discard();
        return false;
    };
    if (durable && ::fsync(fd_) != 0) return fail("cannot flush");
    const int fd = fd_;
    // Cleared before close, because Linux releases the descriptor even when close reports an
    // error, and Discard must not close it again.
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot close");
    if (::rename(tempPath_.c_str(), destination_.c_str()) != 0)
        return fail("cannot move the download to");
    committed_ = true;
    // The rename itself survives a crash only once the folder is flushed. Failures here are
    // ignored, as the file is already in place.
    if (durable) {
        const fs::path folder = destination_.parent_path();
        const int dir =
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

}  // namespace kavlo
