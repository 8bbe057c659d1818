#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/log/Log.h"

namespace kavlo {

// A log file of bounded size: lines are appended to `file` with their time and level; once it
// would grow past `maxBytes` it is renamed to "<file>.1" (the older "<file>.1" becomes
// "<file>.2", and so on up to `keep` old files; the oldest is dropped) and a new file begun.
// So the log takes at most about (keep + 1) * maxBytes. A file that cannot be opened or written
// makes the lines go nowhere but standard error (said once there); the app goes on.
// Safe to call from any thread. Several processes may append to one file; the one that finds
// it full rotates it.
class LogFile {
  public:
    LogFile(std::filesystem::path file, uint64_t maxBytes = 1 << 20, int keep = 2);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void Write(LogLevel level, const std::string& line);

    // A sink that passes each line to `next` (the sink it replaces) and writes it here. The
    // file must outlive the sink.
    Log::Sink TeeSink(Log::Sink next);

    const std::filesystem::path& file() const { return file_; }

  private:
    bool OpenLocked();
    void RotateLocked(size_t adding);

    const std::filesystem::path file_;
    const uint64_t maxBytes_;
    const int keep_;
    std::mutex mutex_;
    int fd_ = -1;
    bool reported_ = false;
};

}  // namespace kavlo
