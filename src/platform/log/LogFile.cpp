/*
 * Appends time-stamped lines to a file and renames it to a numbered old file when the next line
 * would exceed the limit. Write holds mutex_ throughout the opening, size check, rotation and
 * writing; the methods ending in Locked rely on that. Failures go straight to standard error,
 * since logging them would re-enter the sink that may be calling.
 */
#include "platform/log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kavlo {

namespace fs = std::filesystem;

namespace {

std::string Stamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Continues where strftime stopped; 7'900'000 ns gives ".007Z", as the division cuts off the
    // rest.
    std::snprintf(text + n, sizeof text - n, ".%03ldZ", now.tv_nsec / 1'000'000);
    return text;
}

fs::path Numbered(const fs::path& file, int n) {
    return fs::path(file.string() + "." + std::to_string(n));
}

}  // namespace

LogFile::LogFile(fs::path file, uint64_t maxBytes, int keep)
    : file_(std::move(file)), maxBytes_(maxBytes), keep_(keep < 1 ? 1 : keep) {}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Opens on first use and tries again at each later write after a failure. reported_ is shared with
// Write, so one object prints one message at most.
bool LogFile::OpenLocked() {
    if (fd_ >= 0) return true;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0 && !reported_) {
        reported_ = true;
        std::fprintf(stderr, "[error] Cannot write the log file %s: %s\n", file_.c_str(),
                     std::strerror(errno));
    }
    return fd_ >= 0;
}

// With keep_ 2, ".2" is removed, ".1" becomes ".2" and the file becomes ".1"; going from the
// highest number down keeps each from being overwritten. Errors are ignored because old files may
// not exist yet.
void LogFile::RotateLocked(size_t adding) {
    // Another process may have rotated already: only a file that is still full moves.
    struct stat st {};
    if (::stat(file_.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) + adding > maxBytes_) {
        std::error_code ec;
        fs::remove(Numbered(file_, keep_), ec);
        for (int n = keep_ - 1; n >= 1; --n)
            fs::rename(Numbered(file_, n), Numbered(file_, n + 1), ec);
        fs::rename(file_, Numbered(file_, 1), ec);
    }
    ::close(fd_);
    // Closed even if nothing was moved: the descriptor may still belong to a file that another
    // process has renamed.
    fd_ = -1;
}

void LogFile::Write(LogLevel level, const std::string& line) {
    const std::string entry =
        Stamp() + (level == LogLevel::Error ? " [error] " : " [info] ") + line + "\n";
    std::lock_guard lock(mutex_);
    if (!OpenLocked()) return;
    struct stat st {};
    // An empty file is never rotated, so an entry larger than the limit is still written. With a
    // limit of 100, 80 + 20 bytes stay and 90 + 20 rotate.
    if (::fstat(fd_, &st) == 0 && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) + entry.size() > maxBytes_) {
        RotateLocked(entry.size());
        if (!OpenLocked()) return;
    }
    // O_APPEND: one write per line, so lines of several processes do not interleave.
    if (::write(fd_, entry.data(), entry.size()) < 0 && !reported_) {
        reported_ = true;
        std::fprintf(stderr, "[error] Cannot write the log file %s: %s\n", file_.c_str(),
                     std::strerror(errno));
    }
}

Log::Sink LogFile::TeeSink(Log::Sink next) {
    return [this, next = std::move(next)](LogLevel level, const std::string& line) {
        if (next) next(level, line);
        Write(level, line);
    };
}

}  // namespace kavlo
