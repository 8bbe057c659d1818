#include "DocumentLine.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

namespace kavlo {

namespace {

// Past the string whose opening quote is at `at`, or npos.
size_t SkipString(std::string_view text, size_t at) {
    for (size_t from = at + 1;;) {
        const void* found = std::memchr(text.data() + from, '"', text.size() - from);
        if (!found) return std::string_view::npos;
        const size_t quote = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        size_t backslashes = 0;
        while (quote - backslashes > at + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote + 1;
        from = quote + 1;
    }
}

// Past the JSON value that starts at `at` (no space inside: typed JSON has none), or npos.
size_t SkipValue(std::string_view text, size_t at) {
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = SkipString(text, at);
            if (at == std::string_view::npos || depth == 0) return at;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) return at;  // the end of the enclosing object
            if (--depth == 0) return at + 1;
        } else if (c == ',' && depth == 0) {
            return at;
        }
        ++at;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> DocumentLine::WithId(std::string_view text, std::string_view id) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
    const std::string field = "\"id\":" + std::string(buffer.GetString(), buffer.GetSize());
    std::string line;
    line.reserve(text.size() + field.size() + 1);
    if (text == "{}") return "{" + field + "}";
    for (size_t at = 1;;) {
        // A key, at the start or after a comma.
        if (at >= text.size() || text[at] != '"') return std::nullopt;
        const size_t close = text.find('"', at + 1);
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        const std::string_view key = text.substr(at + 1, close - at - 1);
        if (key.find('\\') != std::string_view::npos || key == "id") return std::nullopt;
        if (key > "id") {
            line.append(text.substr(0, at)).append(field).append(",").append(text.substr(at));
            return line;
        }
        const size_t end = SkipValue(text, close + 2);
        if (end == std::string_view::npos) return std::nullopt;
        if (end == text.size() - 1) {  // the last key: "id" comes after it
            line.append(text.substr(0, end)).append(",").append(field).append("}");
            return line;
        }
        if (text[end] != ',') return std::nullopt;
        at = end + 1;
    }
}

}  // namespace kavlo
