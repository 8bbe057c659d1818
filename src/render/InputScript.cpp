/*
 * Reads a text script line by line into a list of typed commands, checking words, numbers and
 * ranges as it goes, so whoever runs the list gets values already in range. Loading a file only
 * adds the reading and a size limit before the same parsing. The first bad line throws an error
 * carrying its line number, and no partial script is returned.
 */
#include "render/InputScript.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace kavlo {

namespace {

// Splits at any run of whitespace, so the carriage return of a Windows line ending vanishes too.
// There is no quoting: a file name in a script cannot contain spaces.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

float Number(const std::string& word, int line, const char* what) {
    float value = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // The whole word must be used up: "1.5" passes, but "1.5s" stops at the "s" and is refused.
    // from_chars also accepts "inf" and "nan", hence the finite check.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        throw ScriptError(line, std::string("not a number for ") + what + ": \"" + word + "\"");
    return value;
}

// Parses a whole number from 0 to `max`, both included. A word too large for an int sets `ec` and
// gets the same message as one above `max`; "2.5" fails because parsing stops at the point.
int Count(const std::string& word, int line, const char* what, int max) {
    int value = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 0 || value > max)
        throw ScriptError(line, std::string("expected a whole number from 0 to ") +
                                    std::to_string(max) + " for " + what + ": \"" + word + "\"");
    return value;
}

Key KeyNamed(const std::string& name, int line) {
    // Several names may map to one key, and matching is case-sensitive. The table is built once,
    // on the first call.
    static const std::map<std::string, Key> keys = {{"escape", Key::Escape},
                                                    {"back", Key::Escape},
                                                    {"left", Key::Left},
                                                    {"right", Key::Right},
                                                    {"up", Key::Up},
                                                    {"down", Key::Down},
                                                    {"pageup", Key::PageUp},
                                                    {"pagedown", Key::PageDown},
                                                    {"space", Key::Space},
                                                    {"home", Key::Home},
                                                    {"end", Key::End},
                                                    {"tab", Key::Tab},
                                                    {"backtab", Key::BackTab},
                                                    {"enter", Key::Enter},
                                                    {"f1", Key::Help},
                                                    {"help", Key::Help},
                                                    {"?", Key::Help},
                                                    {"zoomin", Key::ZoomIn},
                                                    {"zoomout", Key::ZoomOut},
                                                    {"zoomreset", Key::ZoomReset},
                                                    {"find", Key::Find},
                                                    {"/", Key::Find},
                                                    {"bookmark", Key::Bookmark}};
    auto it = keys.find(name);
    if (it == keys.end()) throw ScriptError(line, "unknown key \"" + name + "\"");
    return it->second;
}

void Expect(const std::vector<std::string>& w, size_t min, size_t max, int line,
            const char* usage) {
    // The verb itself is in `w`, so it is subtracted to count the arguments. `w` must not be
    // empty, or the unsigned size would wrap around; Parse skips empty lines before calling this.
    if (w.size() - 1 < min || w.size() - 1 > max)
        throw ScriptError(line, std::string("usage: ") + usage);
}

}  // namespace

ScriptError::ScriptError(int line, const std::string& message)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + message : message),
      line_(line) {}

InputScript InputScript::Parse(const std::string& text) {
    InputScript script;
    std::istringstream in(text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        // The cut comes before the split into words, so a '#' ends the line even in the middle of
        // a word, and a file name cannot contain one.
        if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
        const auto w = Words(raw);
        if (w.empty()) continue;
        ScriptCommand c;
        c.line = number;
        const std::string& verb = w[0];
        if (verb == "frames") {
            Expect(w, 1, 1, number, "frames N");
            c.type = ScriptCommand::Type::Frames;
            c.count = Count(w[1], number, "frames", 1'000'000);
        } else if (verb == "wait") {
            Expect(w, 1, 1, number, "wait SECONDS");
            c.type = ScriptCommand::Type::Wait;
            c.seconds = Number(w[1], number, "seconds");
            // Number has already refused NaN, which would slip through both comparisons.
            if (c.seconds < 0 || c.seconds > 3600)
                throw ScriptError(number, "wait takes 0 to 3600 seconds");
        } else if (verb == "pause") {
            Expect(w, 1, 1, number, "pause SECONDS");
            c.type = ScriptCommand::Type::Pause;
            c.seconds = Number(w[1], number, "seconds");
            if (c.seconds < 0 || c.seconds > 600)
                throw ScriptError(number, "pause takes 0 to 600 seconds");
        } else if (verb == "until") {
            Expect(w, 1, 1, number, "until FILE");
            c.type = ScriptCommand::Type::Until;
            c.file = w[1];
        } else if (verb == "idle") {
            Expect(w, 0, 0, number, "idle");
            c.type = ScriptCommand::Type::Idle;
        } else if (verb == "settle") {
            Expect(w, 0, 0, number, "settle");
            c.type = ScriptCommand::Type::Settle;
        } else if (verb == "click") {
            Expect(w, 2, 2, number, "click X Y");
            c.type = ScriptCommand::Type::Click;
            c.x1 = Number(w[1], number, "X");
            c.y1 = Number(w[2], number, "Y");
        } else if (verb == "drag") {
            Expect(w, 4, 5, number, "drag X1 Y1 X2 Y2 [STEPS]");
            c.type = ScriptCommand::Type::Drag;
            c.x1 = Number(w[1], number, "X1");
            c.y1 = Number(w[2], number, "Y1");
            c.x2 = Number(w[3], number, "X2");
            c.y2 = Number(w[4], number, "Y2");
            // Five arguments and the verb make six words, so a size above 5 means STEPS was given.
            // "drag 0 0 50 0" gets 10 steps, and "drag 0 0 50 0 4" gets 4.
            c.count = w.size() > 5 ? Count(w[5], number, "steps", 1000) : 10;
            // Count lets 0 through, so the lower limit needs its own check.
            if (c.count < 1) throw ScriptError(number, "a drag takes at least one step");
        } else if (verb == "wheel" || verb == "hwheel") {
            // Both verbs give the same command type and differ only in `sideways`. The steps may
            // be fractional or negative, unlike a drag's.
            Expect(w, 3, 3, number, verb == "wheel" ? "wheel X Y STEPS" : "hwheel X Y STEPS");
            c.type = ScriptCommand::Type::Wheel;
            c.sideways = verb == "hwheel";
            c.x1 = Number(w[1], number, "X");
            c.y1 = Number(w[2], number, "Y");
            c.steps = Number(w[3], number, "steps");
        } else if (verb == "key") {
            Expect(w, 1, 1, number, "key NAME");
            c.type = ScriptCommand::Type::Key;
            c.key = KeyNamed(w[1], number);
        } else if (verb == "screenshot") {
            Expect(w, 1, 1, number, "screenshot FILE");
            c.type = ScriptCommand::Type::Screenshot;
            c.file = w[1];
        } else {
            throw ScriptError(number, "unknown command \"" + verb + "\"");
        }
        script.commands_.push_back(std::move(c));
    }
    return script;
}

InputScript InputScript::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ScriptError(0, "Cannot read the script " + file.string());
    std::error_code ec;
    // Checked before the contents are read, so an oversized file is never pulled into memory. If
    // the size cannot be found, `ec` is set and the file is read without the limit.
    if (const auto size = std::filesystem::file_size(file, ec); !ec && size > MaxBytes)
        throw ScriptError(0, "The script " + file.string() + " has " + std::to_string(size) +
                                 " bytes, more than " + std::to_string(MaxBytes));
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

}  // namespace kavlo
