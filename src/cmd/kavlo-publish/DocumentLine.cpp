/*
 * Puts a document's identifier into its stored JSON text by copying the text around one insertion
 * point, without building a document. AppendWithId walks the top-level keys, using SkipValue (and
 * through it SkipString) to jump over each value, until it finds where "id" belongs in key order.
 * Text it cannot handle this way is refused before anything is appended, so the caller can fall
 * back to a full parse.
 */
#include "DocumentLine.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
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
    // Counts open braces and brackets together. At depth 0 a number or a word such as true ends at
    // the comma or closing brace after it, which is not skipped.
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = SkipString(text, at);
            // At depth 0 the string is the whole value; deeper down it is one part, and skipping
            // it whole keeps brackets and commas inside it from being counted.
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

bool DocumentLine::AppendWithId(std::string& out, std::string_view text, std::string_view id) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    // Where "id" goes: before the first key that sorts after it, else before the end.
    size_t place = text.size() - 1;
    if (text != "{}")
        for (size_t at = 1;;) {
            // A key, at the start or after a comma.
            if (at >= text.size() || text[at] != '"') return false;
            // A plain search would stop early at an escaped quote, but such a key contains a
            // backslash and is refused either way.
            const size_t close = text.find('"', at + 1);
            if (close == std::string_view::npos || close + 1 >= text.size() ||
                text[close + 1] != ':')
                return false;
            const std::string_view key = text.substr(at + 1, close - at - 1);
            if (key.find('\\') != std::string_view::npos || key == "id") return false;
            // For {"author":1,"name":2} "author" sorts before "id" and is skipped, then "name"
            // sorts after it, so place is the opening quote of "name" and the result is
            // {"author":1,"id":"x","name":2}.
            if (key > "id") {
                place = at;
                break;
            }
            const size_t end = SkipValue(text, close + 2);
            if (end == std::string_view::npos) return false;
            // The value ended at the final brace, so no key sorts after "id" and place keeps its
            // initial value.
            if (end == text.size() - 1) break;
            if (text[end] != ',') return false;
            at = end + 1;
        }
    const bool last = place == text.size() - 1;
    // First change to `out`; each refusal has returned before this. The comma goes before "id"
    // when it is last, after it when it is not, and is left out for "{}".
    out.append(text.substr(0, place));
    if (last && text != "{}") out += ',';
    out += "\"id\":";
    // An identifier without quotes, backslashes or control characters needs no escaping and skips
    // the writer. The cast keeps UTF-8 bytes from 0x80 up from counting as negative, and so as
    // control characters, where char is signed.
    const bool plain = std::none_of(id.begin(), id.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain) {
        out.append("\"").append(id).append("\"");
    } else {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
        out.append(buffer.GetString(), buffer.GetSize());
    }
    if (!last) out += ',';
    out.append(text.substr(place));
    return true;
}

std::optional<std::string> DocumentLine::WithId(std::string_view text, std::string_view id) {
    std::string line;
    if (!AppendWithId(line, text, id)) return std::nullopt;
    return line;
}

}  // namespace kavlo
