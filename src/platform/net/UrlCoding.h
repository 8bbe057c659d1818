#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo {

// Percent-encoding of URL parts, the same on both ends of the catalogue service.
class UrlCoding {
  public:
    // Every byte but unreserved characters (letters, digits, "-._~") as %XX; with
    // `keepSlashes`, "/" stays (a path).
    static std::string Encode(std::string_view text, bool keepSlashes = false);
    // %XX to its byte and, in a query, "+" to a space; nullopt for a broken escape.
    static std::optional<std::string> Decode(std::string_view text, bool plusIsSpace = false);
    // "a=1&b=x%20y" to {a: 1, b: x y}; nullopt when an escape is broken. A repeated name keeps
    // its first value.
    static std::optional<std::map<std::string, std::string>> ParseQuery(std::string_view query);
};

}  // namespace kavlo
