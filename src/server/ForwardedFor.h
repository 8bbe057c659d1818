#pragma once

#include <string>
#include <vector>

namespace kavlo {

// The client's address of a request that may have come through reverse proxies. Only a peer
// listed in `trustedProxies` may speak for another address: then X-Forwarded-For is read from
// its end (the entry the nearest proxy added), past the entries of other trusted proxies, to
// the first address that is not one; an entry that is not an IP address stops the walk at the
// last trusted hop. From any other peer the header is ignored, so a client cannot choose the
// address its rate limits count.
class ForwardedFor {
  public:
    static std::string ClientAddress(const std::string& peer, const std::string& header,
                                     const std::vector<std::string>& trustedProxies);
    // "a, b ,c" to {"a", "b", "c"}.
    static std::vector<std::string> SplitList(const std::string& text);
};

}  // namespace kavlo
