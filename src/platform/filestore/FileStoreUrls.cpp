/*
 * Turns the text forms of file store addresses into checked values, and object names back into URL
 * text. ParseObjectUrl and PathFromFileUrl refuse bad input by returning nothing, with the reason
 * sent through SetError, which tolerates a null `error`. The functions keep no state and never
 * touch the disk, so they can run on any thread, and a path they return need not exist.
 */
#include "platform/filestore/FileStoreUrls.h"

#include <algorithm>
#include <cctype>

namespace kavlo {
namespace {

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// ASCII only, whatever the locale.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsBucketChar(char c) { return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_'; }

// Only `text` is lowered before the comparison, so `prefix` must be given in lower case; an
// upper-case letter in it would never match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

std::string ObjectLocation::Path() const {
    std::string path;
    for (const auto& segment : segments) {
        if (!path.empty()) path += '/';
        path += segment;
    }
    return path;
}

std::string UrlScheme(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return "";
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool ok = letter || (i > 0 && (IsAsciiAlnum(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return "";
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

std::optional<ObjectLocation> ParseObjectUrl(std::string_view url, std::string* error) {
    if (!StartsWithNoCase(url, "gs://")) {
        SetError(error, "the object URL does not start with gs://");
        return std::nullopt;
    }
    if (url.find('\0') != std::string_view::npos) {
        SetError(error, "the object URL contains a NUL character");
        return std::nullopt;
    }
    std::string_view rest = url.substr(5);
    const size_t slash = rest.find('/');
    ObjectLocation location;
    // Without a slash, `slash` is npos and the whole rest is the host; the path below is then
    // empty and the URL is refused for naming no object.
    location.host = std::string(rest.substr(0, slash));
    if (location.host.empty() || location.host == "." || location.host == ".." ||
        !std::all_of(location.host.begin(), location.host.end(), IsBucketChar)) {
        SetError(error, "the object URL does not name a valid bucket");
        return std::nullopt;
    }
    std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    size_t start = 0;
    // Runs with `start` equal to the size as well, which yields one empty segment that is dropped.
    // "a//b/../c.pdf" pushes a and b, pops b at "..", then pushes c.pdf, giving "a/c.pdf".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        // "a/../../x" pops a and then finds nothing left to pop, so it is refused rather than
        // clamped to the bucket's root.
        if (segment == "..") {
            if (location.segments.empty()) {
                SetError(error, "the object path leaves its bucket");
                return std::nullopt;
            }
            location.segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            location.segments.emplace_back(segment);
        }
        start = end + 1;
    }
    if (location.segments.empty()) {
        SetError(error, "the object URL names no object");
        return std::nullopt;
    }
    return location;
}

std::optional<std::filesystem::path> PathFromFileUrl(std::string_view url, std::string* error) {
    if (url.find('\0') != std::string_view::npos) {
        SetError(error, "the destination contains a NUL character");
        return std::nullopt;
    }
    std::string_view path = url;
    if (StartsWithNoCase(path, "file:")) {
        path.remove_prefix(5);
        if (path.substr(0, 2) != "//") {
            SetError(error, "the destination is not a file URL");
            return std::nullopt;
        }
        path.remove_prefix(2);
        // Removes 9 of the 10 matched characters, keeping the slash that makes the remainder an
        // absolute path.
        if (StartsWithNoCase(path, "localhost/")) path.remove_prefix(9);
    } else if (!UrlScheme(url).empty() && path.find("://") != std::string_view::npos) {
        SetError(error, "the destination is not a file URL");
        return std::nullopt;
    }
    if (path.empty() || path.front() != '/') {
        SetError(error, "the destination is not an absolute local path");
        return std::nullopt;
    }
    while (path.size() > 1 && path[1] == '/') path.remove_prefix(1);
    // Leading slashes are already collapsed to one, so "///" arrives here as "/" and is refused
    // like any other folder.
    if (path.back() == '/') {
        SetError(error, "the destination names a folder, not a file");
        return std::nullopt;
    }
    return std::filesystem::path(std::string(path));
}

std::string PercentEncodeSegment(std::string_view segment) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (char ch : segment) {
        // The shift and mask below need an unsigned value: a UTF-8 byte such as 0xC3 would be
        // negative where char is signed and index outside `hex`. Unsigned, it gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(ch) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace kavlo
