/*
 * Turns textures into premultiplied, tinted cairo surfaces and keeps them for later drawings. A
 * request goes through Find, which gives the texture's address an entry and stamps it with the
 * current sweep count; Surface then looks for the tint, converts the pixels if it is new, and
 * halves the result until the next half would be too small. Sweep advances the count that decides
 * when unused entries go. The surfaces belong to the cache, so a caller must not destroy a
 * returned pointer or rely on it after a Sweep or Clear.
 */
#include "render/TextureCache.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace kavlo {

namespace {

// x * y / 255, rounded, for bytes.
inline uint32_t Mul255(uint32_t x, uint32_t y) {
    // Adding t's own high byte corrects a shift by 256 into a division by 255. For 200 and 128, t
    // is 25728, its high byte 100, and 25828 >> 8 gives 100 (the exact quotient is 100.39).
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels at a time while they are opaque (premultiplying then changes nothing): RGBA bytes
// become cairo's native-endian 0xAARRGGBB words, B, G, R, A in memory. Returns how many of the
// row's `count` pixels it did; the rest (from the first group with a pixel not opaque) are left
// for the general loop.
__attribute__((target("ssse3"))) int OpaqueRunSsse3(const uint8_t* src, uint32_t* dst, int count) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        // The mask is 0xFFFF when the four alpha bytes are 255. One translucent pixel ends the run
        // for the rest of the row, since the caller goes on from x with the general loop.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, alpha), alpha)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(p, order));
    }
    return x;
}
#endif

// The pixels of the row done at once when they need no arithmetic; returns how many.
int OpaqueRun([[maybe_unused]] const uint8_t* src, [[maybe_unused]] uint32_t* dst,
              [[maybe_unused]] int count, [[maybe_unused]] bool tinted) {
#if defined(__x86_64__) || defined(__i386__)
    // Asked once per process. The vector function is compiled for SSSE3 whatever the build
    // targets, so a processor without it must not reach the call.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3 && !tinted) return OpaqueRunSsse3(src, dst, count);
#endif
    return 0;
}

cairo_surface_t* MakeSurface(const Texture& texture, uint32_t tint) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, texture.Width(), texture.Height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    const uint32_t tr = (tint >> 16) & 0xff, tg = (tint >> 8) & 0xff, tb = tint & 0xff;
    const bool tinted = (tint & 0xffffff) != 0xffffff;
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* src = texture.Data();
    for (int y = 0; y < texture.Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        const int done = OpaqueRun(src, row, texture.Width(), tinted);
        src += 4 * static_cast<size_t>(done);
        for (int x = done; x < texture.Width(); ++x, src += 4) {
            uint32_t r = src[0], g = src[1], b = src[2];
            const uint32_t a = src[3];
            if (tinted) {
                r = Mul255(r, tr);
                g = Mul255(g, tg);
                b = Mul255(b, tb);
            }
            // Cairo expects colours already multiplied by alpha: red 200 at alpha 128 is stored as
            // 100. At alpha 255 the product is the colour itself, so it is skipped.
            if (a != 255) {
                r = Mul255(r, a);
                g = Mul255(g, a);
                b = Mul255(b, a);
            }
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // The pixels were written directly into memory, so cairo must be told before it draws from
    // them.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// A surface half as large (rounded down, at least one pixel), each pixel the mean of the 2 x 2
// pixels it covers (premultiplied, so transparent pixels do not darken their neighbours).
cairo_surface_t* Halve(cairo_surface_t* source) {
    const int sw = cairo_image_surface_get_width(source);
    const int sh = cairo_image_surface_get_height(source);
    const int w = std::max(1, sw / 2), h = std::max(1, sh / 2);
    cairo_surface_t* half = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(half) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(half);
        return nullptr;
    }
    cairo_surface_flush(half);
    const unsigned char* src = cairo_image_surface_get_data(source);
    const int ss = cairo_image_surface_get_stride(source);
    unsigned char* dst = cairo_image_surface_get_data(half);
    const int ds = cairo_image_surface_get_stride(half);
    for (int y = 0; y < h; ++y) {
        // The clamps matter for a source one pixel wide or high, where both samples then come from
        // the same column or row. An odd side such as 5 gives 2, and the last source row or column
        // is left out.
        const auto* r0 = reinterpret_cast<const uint32_t*>(
            src + static_cast<size_t>(std::min(2 * y, sh - 1)) * ss);
        const auto* r1 = reinterpret_cast<const uint32_t*>(
            src + static_cast<size_t>(std::min(2 * y + 1, sh - 1)) * ss);
        auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * ds);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
            const uint32_t p[4] = {r0[x0], r0[x1], r1[x0], r1[x1]};
            uint32_t word = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Starting at 2 rounds to the nearest: 10, 11, 11 and 11 bring the sum to 45, and
                // 45 >> 2 is 11. The largest sum, 1022, gives 255, so no channel spills into the
                // next.
                uint32_t sum = 2;
                for (uint32_t v : p) sum += (v >> shift) & 0xff;
                word |= (sum >> 2) << shift;
            }
            out[x] = word;
        }
    }
    cairo_surface_mark_dirty(half);
    return half;
}

}  // namespace

TextureCache::~TextureCache() { Clear(); }

bool TextureCache::Valid(const Texture& texture) {
    // Cairo's image surfaces stop at 32767 pixels a side.
    return texture.Width() > 0 && texture.Height() > 0 && texture.Width() <= 32767 &&
           texture.Height() <= 32767 &&
           texture.ByteSize() >= static_cast<size_t>(texture.Width()) * texture.Height() * 4;
}

void TextureCache::Drop(Entry& entry) {
    for (auto& t : entry.surfaces)
        for (cairo_surface_t* level : t.levels) cairo_surface_destroy(level);
    entry.surfaces.clear();
}

TextureCache::Entry& TextureCache::Find(const std::shared_ptr<const Texture>& texture) {
    Entry& entry = entries_[texture.get()];
    // A live weak pointer to this address is this very texture; an expired one was another
    // texture that lived here before.
    if (entry.id == 0 || entry.texture.lock() != texture) {
        // The old surfaces show another picture, so they must go before the entry gets its new
        // number.
        Drop(entry);
        entry.texture = texture;
        entry.id = nextId_++;
    }
    entry.lastUsed = sweeps_;
    return entry;
}

// 0 stands for no texture, as real numbers start at 1. Asking also counts as a use and so puts off
// the Sweep that would drop the surfaces.
uint64_t TextureCache::Identify(const std::shared_ptr<const Texture>& texture) {
    return texture ? Find(texture).id : 0;
}

cairo_surface_t* TextureCache::Surface(const std::shared_ptr<const Texture>& texture, uint32_t tint,
                                       double targetWidth, double targetHeight) {
    if (!texture || !Valid(*texture)) return nullptr;
    Entry& entry = Find(texture);
    Tinted* tinted = nullptr;
    for (auto& t : entry.surfaces)
        if (t.tint == tint) tinted = &t;
    if (!tinted) {
        cairo_surface_t* surface = MakeSurface(*texture, tint);
        if (!surface) return nullptr;
        entry.surfaces.push_back({tint, {surface}});
        tinted = &entry.surfaces.back();
    }
    auto& levels = tinted->levels;
    for (size_t i = 0;; ++i) {
        cairo_surface_t* level = levels[i];
        const int w = cairo_image_surface_get_width(level);
        const int h = cairo_image_surface_get_height(level);
        // A 1000 x 1500 picture drawn at 200 x 300 goes through 500 x 750 to 250 x 375 and stops
        // there, as 125 is below 200. The 1 x 1 test ends the loop for a target of zero.
        if (w / 2 < targetWidth || h / 2 < targetHeight || (w == 1 && h == 1)) return level;
        if (i + 1 == levels.size()) {
            cairo_surface_t* half = Halve(level);
            if (!half) return level;
            levels.push_back(half);
        }
    }
}

void TextureCache::Sweep() {
    ++sweeps_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        // With kKeepFor at 600, an entry last used at count 10 stays through 610 and goes at 611.
        if (entry.texture.expired() || sweeps_ - entry.lastUsed > kKeepFor) {
            Drop(entry);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

// nextId_ is left alone, so a texture seen again after this gets a new number and not one handed
// out before.
void TextureCache::Clear() {
    for (auto& [texture, entry] : entries_) Drop(entry);
    entries_.clear();
}

}  // namespace kavlo
