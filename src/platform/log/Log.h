#pragma once

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo {

enum class LogLevel { Info, Error };

// One line per message, two levels, one sink for the whole process. An empty message writes
// nothing. A line logged inside a LogScope starts with the scope's tag.
// Formatted messages use numbered placeholders: Log::Info("Received dynamic link {0}", url).
// Safe to call from any thread; the sink is called under a lock, one line at a time.
class Log {
  public:
    using Sink = std::function<void(LogLevel, const std::string&)>;

    static void Info(std::string_view line) { Write(LogLevel::Info, std::string(line)); }
    static void Error(std::string_view line) { Write(LogLevel::Error, std::string(line)); }

    template <typename... Args>
    static void Info(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void Error(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
    }

    static void Write(LogLevel level, const std::string& line);

    // Replaces the sink (the default writes to standard error); returns the previous one.
    static Sink SetSink(Sink sink);
};

// Keeps every line written while it lives; tests read what was logged.
class LogRecorder {
  public:
    struct Line {
        LogLevel level;
        std::string text;
    };

    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<Line> Lines() const;
    std::vector<std::string> Texts(LogLevel level) const;
    bool Contains(std::string_view fragment) const;
    size_t Count(LogLevel level) const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    Log::Sink previous_;
};

}  // namespace kavlo
