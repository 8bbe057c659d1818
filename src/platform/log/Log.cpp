#include "platform/log/Log.h"

#include <cstdio>

namespace kavlo {
namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

void DefaultSink(LogLevel level, const std::string& line) {
    std::fprintf(stderr, "%s %s\n", level == LogLevel::Error ? "[error]" : "[info]", line.c_str());
}

Log::Sink& CurrentSink() {
    static Log::Sink sink = DefaultSink;
    return sink;
}

}  // namespace

void Log::Write(LogLevel level, const std::string& line) {
    if (line.empty()) return;  // a blank line says nothing and splits what belongs together
    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) CurrentSink()(level, line);
}

Log::Sink Log::SetSink(Sink sink) {
    std::lock_guard lock(SinkMutex());
    Sink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

LogRecorder::LogRecorder() {
    previous_ = Log::SetSink([this](LogLevel level, const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, line});
    });
}

LogRecorder::~LogRecorder() { Log::SetSink(std::move(previous_)); }

std::vector<LogRecorder::Line> LogRecorder::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogRecorder::Texts(LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_)
        if (line.level == level) out.push_back(line.text);
    return out;
}

bool LogRecorder::Contains(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
        if (line.text.find(fragment) != std::string::npos) return true;
    return false;
}

size_t LogRecorder::Count(LogLevel level) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_) n += line.level == level;
    return n;
}

void LogRecorder::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace kavlo
