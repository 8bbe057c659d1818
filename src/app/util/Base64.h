#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo {

// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
class Base64 {
  public:
    static std::string Encode(const std::vector<uint8_t>& bytes);
    // The bytes of a padded Base64 text; none when the text is not one (a length that is not a
    // multiple of 4, a character outside the alphabet, padding anywhere but at the end, or bits
    // left over in the last group). White space is not skipped.
    static std::optional<std::vector<uint8_t>> Decode(std::string_view text);
};

}  // namespace kavlo
