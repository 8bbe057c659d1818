/*
 * Makes a quoted tag from a 64-bit hash of a body and looks for such a tag in an If-None-Match
 * header. Hash takes the body in blocks of 32 bytes, then the rest in ever smaller steps, and
 * mixes the bits at the end.
 */
#include "server/EntityTag.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kavlo {

namespace {

// Changing any of these changes the tags, so the copies clients hold would no longer match and
// would be sent again in full.
constexpr uint64_t Prime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t Prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t Prime3 = 0x165667B19E3779F9ull;
constexpr uint64_t Prime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t Prime5 = 0x27D4EB2F165667C5ull;

uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Copied with memcpy because p may be unaligned; eight bytes must be readable there.
uint64_t Word(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;  // little-endian hosts only; the tag need only agree between this build's hosts
}

uint64_t Round(uint64_t lane, uint64_t word) { return Rotl(lane + word * Prime2, 31) * Prime1; }

uint64_t Merge(uint64_t hash, uint64_t lane) { return (hash ^ Round(0, lane)) * Prime1 + Prime4; }

// The 64-bit hash of XXH64 (seed 0): four independent lanes of eight bytes, so a megabyte
// list is hashed at memory speed where a byte-at-a-time hash waits on a multiply per byte.
uint64_t Hash(std::string_view body) {
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const unsigned char* end = p + body.size();
    uint64_t hash;
    if (body.size() >= 32) {
        uint64_t a = Prime1 + Prime2, b = Prime2, c = 0, d = 0 - Prime1;
        // A body of 45 bytes takes one round here, which leaves 13: one word of 8, one of 4 and a
        // single byte, each handled by its own step below.
        for (; end - p >= 32; p += 32) {
            a = Round(a, Word(p));
            b = Round(b, Word(p + 8));
            c = Round(c, Word(p + 16));
            d = Round(d, Word(p + 24));
        }
        hash = Rotl(a, 1) + Rotl(b, 7) + Rotl(c, 12) + Rotl(d, 18);
        hash = Merge(Merge(Merge(Merge(hash, a), b), c), d);
    } else {
        hash = Prime5;
    }
    hash += body.size();
    for (; end - p >= 8; p += 8) hash = Rotl(hash ^ Round(0, Word(p)), 27) * Prime1 + Prime4;
    if (end - p >= 4) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        hash = Rotl(hash ^ (uint64_t{w} * Prime1), 23) * Prime2 + Prime3;
        p += 4;
    }
    for (; p < end; ++p) hash = Rotl(hash ^ (*p * Prime5), 11) * Prime1;
    hash ^= hash >> 33;
    hash *= Prime2;
    hash ^= hash >> 29;
    hash *= Prime3;
    hash ^= hash >> 32;
    return hash;
}

}  // namespace

std::string EntityTag::Of(std::string_view body) {
    char text[24];
    // Two quotes, 16 digits padded with zeros and the closing null take 19 of the 24 bytes. The
    // quotes belong to the tag, so Matches compares with them.
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(Hash(body)));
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
        // If-None-Match compares weakly, so W/"12cd" matches the tag "12cd".
        if (one.substr(0, 2) == "W/") one.remove_prefix(2);
        if (one == "*" || one == tag) return true;
    }
    return false;
}

}  // namespace kavlo
