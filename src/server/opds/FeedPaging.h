#pragma once

#include <optional>
#include <string>

namespace kavlo {

// One page of a list in a feed: pages count from 1, and `base` is the list's address without
// its page (with "?" or "&" before "page=N" chosen by whether it has a query already).
struct FeedPaging {
    size_t total = 0;
    size_t perPage = 20;
    size_t current = 1;
    std::string base;

    size_t Pages() const { return total == 0 ? 1 : (total + perPage - 1) / perPage; }
    size_t First() const { return (current - 1) * perPage; }
    size_t End() const { return std::min(total, current * perPage); }
    bool Exists() const { return current >= 1 && current <= Pages(); }
    std::string Href(size_t page) const {
        if (page == 1) return base;
        return base + (base.find('?') == std::string::npos ? "?" : "&") +
               "page=" + std::to_string(page);
    }
    // The page asked for in a query value: none for a value that is not a whole number from 1.
    static std::optional<size_t> Parse(const std::optional<std::string>& text);
};

}  // namespace kavlo
