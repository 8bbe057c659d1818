#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo {

// An object of the file store, parsed from "gs://HOST/path". The path is normalised: empty and
// "." segments are dropped and ".." removes the segment before it; a path that would climb above
// the bucket's root is refused, so an object always lies inside its bucket.
struct ObjectLocation {
    std::string host;
    std::vector<std::string> segments;

    std::string Path() const;  // the segments joined with "/"
};

// Parses a "gs://HOST/path" URL. On failure returns nothing and, when `error` is given, says why.
// The host is a bucket name: letters, digits, '.', '-', '_'. The path is taken as it stands (no
// percent-decoding; object names are raw), without NUL characters.
std::optional<ObjectLocation> ParseObjectUrl(std::string_view url, std::string* error = nullptr);

// The local file named by a destination: "file:///abs", "file://" + "/abs" (any number of slashes
// after the scheme; "file://localhost/abs" too) or a plain absolute path. The text after the
// scheme is the path as it stands: no percent-decoding, since callers build these URLs by plain
// concatenation. Refuses relative paths, paths ending in "/" and NUL characters.
std::optional<std::filesystem::path> PathFromFileUrl(std::string_view url,
                                                     std::string* error = nullptr);

// Percent-encodes one path segment: everything but the unreserved characters (RFC 3986:
// letters, digits, '-', '.', '_', '~') becomes %XX of its UTF-8 bytes.
std::string PercentEncodeSegment(std::string_view segment);

// The scheme of a URL in lower case ("http", "gs"), or "" when the text has none.
std::string UrlScheme(std::string_view url);

}  // namespace kavlo
