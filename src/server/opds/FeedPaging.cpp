/*
 * Reads a page number strictly: absent text means page 1.
 */
#include "server/opds/FeedPaging.h"

#include <charconv>

namespace kavlo {

std::optional<size_t> FeedPaging::Parse(const std::optional<std::string>& text) {
    if (!text) return 1;
    size_t page = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, page);
    // `ptr != end` refuses trailing text, as in "2x".
    if (ec != std::errc() || ptr != end || page < 1 || page > 1000000) return std::nullopt;
    return page;
}

}  // namespace kavlo
