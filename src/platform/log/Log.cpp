/*
 * Builds the finished line on the calling thread (scope tag first, then escaping) and hands it to
 * one process-wide sink under one lock. A recorder installs itself as that sink and restores the
 * former one when it ends, so nested recorders must end in reverse order. The sink lock is not
 * recursive: a sink must not log or call SetSink itself.
 */
#include "platform/log/Log.h"

#include <cstdio>

#include "platform/log/LogScope.h"
#include "platform/log/Utf8.h"

namespace kavlo {
namespace {

// Created on first use, so that static initialisers elsewhere may already log.
std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

void DefaultSink(LogLevel level, const std::string& line) {
    std::fprintf(stderr, "%s %s\n", level == LogLevel::Error ? "[error]" : "[info]", line.c_str());
}

// Callers hold SinkMutex() for as long as they use the reference.
Log::Sink& CurrentSink() {
    static Log::Sink sink = DefaultSink;
    return sink;
}

// Plain ASCII skips the copy. Bytes from 0x80 up count because C1 controls hide there: U+0085 is
// C2 85 in UTF-8.
bool NeedsEscaping(const std::string& line) {
    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F) return true;
    }
    return false;
}

}  // namespace

void Log::Write(LogLevel level, const std::string& message) {
    if (message.empty()) return;  // a blank line says nothing and splits what belongs together
    const std::string* tag = LogScope::Current();
    // The tag goes on before escaping, so it is escaped too: tag "r7" and "done" give "[r7] done".
    const std::string tagged = tag ? "[" + *tag + "] " + message : std::string();
    const std::string& line = tag ? tagged : message;
    // Messages carry texts from outside (links, push senders, server answers): escaped here, once,
    // so that none can forge or cut a line whatever the message that carries it.
    const std::string escaped = NeedsEscaping(line) ? EscapeForLog(line) : std::string();
    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) CurrentSink()(level, escaped.empty() ? line : escaped);
}

// Once this returns, no thread is still inside the previous sink.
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

// Runs before the members are destroyed, so no writer can reach a dead `lines_`.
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
