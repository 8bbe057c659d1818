/*
 * Hashes a body into a quoted tag and searches the comma-separated list of an If-None-Match header
 * for such a tag.
 */
#include "server/EntityTag.h"

#include <cstdint>
#include <cstdio>

namespace kavlo {

std::string EntityTag::Of(std::string_view body) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : body) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[24];
    // Zero padding keeps the length fixed: two quotes, 16 hex digits and the final null take 19 of
    // the 24 bytes.
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

bool EntityTag::Matches(std::string_view ifNoneMatch, std::string_view tag) {
    while (!ifNoneMatch.empty()) {
        const size_t comma = ifNoneMatch.find(',');
        std::string_view one = ifNoneMatch.substr(0, comma);
        ifNoneMatch =
            comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
        // The weak mark is ignored in the comparison: W/"ab" counts as "ab".
        if (one.substr(0, 2) == "W/") one.remove_prefix(2);
        if (one == "*" || one == tag) return true;
    }
    return false;
}

}  // namespace kavlo
