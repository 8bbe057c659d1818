#pragma once

#include <string>
#include <string_view>

namespace kavlo {

// Strong entity tags of response bodies: the same bytes give the same tag on every instance
// (the 64-bit XXH64 hash of the body), so a proxy in front of several instances revalidates with
// any.
class EntityTag {
  public:
    static std::string Of(std::string_view body);
    // Whether an If-None-Match header names `tag` (or is "*").
    static bool Matches(std::string_view ifNoneMatch, std::string_view tag);
};

}  // namespace kavlo
