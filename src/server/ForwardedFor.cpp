/*
 * Works out whose address a request counts for by walking the forwarded list from its end, one
 * trusted hop at a time.
 */
#include "server/ForwardedFor.h"

#include <arpa/inet.h>

#include <algorithm>

namespace kavlo {
namespace {

bool IsAddress(const std::string& text) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace

std::vector<std::string> ForwardedFor::SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(start, comma - start);
        const auto first = item.find_first_not_of(" \t");
        // Blank items are dropped: "a,,b" gives "a" and "b", and an empty text gives an empty
        // list.
        if (first != std::string::npos)
            out.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
        start = comma + 1;
    }
    return out;
}

std::string ForwardedFor::ClientAddress(const std::string& peer, const std::string& header,
                                        const std::vector<std::string>& trustedProxies) {
    const auto trusted = [&](const std::string& address) {
        return std::find(trustedProxies.begin(), trustedProxies.end(), address) !=
               trustedProxies.end();
    };
    if (!trusted(peer)) return peer;
    std::string client = peer;
    const std::vector<std::string> hops = SplitList(header);
    // With P and Q trusted, peer P and the header "A, B, Q", the walk takes Q, then B, and stops
    // there; A is never looked at, since B could have written it.
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        if (!IsAddress(*hop)) break;
        client = *hop;
        if (!trusted(*hop)) break;
    }
    return client;
}

}  // namespace kavlo
