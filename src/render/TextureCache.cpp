#include "render/TextureCache.h"

#include <cairo.h>

#include <cstring>

namespace kavlo {

namespace {

// x * y / 255, rounded, for bytes.
inline uint32_t Mul255(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

cairo_surface_t* MakeSurface(const Texture& texture, uint32_t tint) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, texture.width, texture.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    const uint32_t tr = (tint >> 16) & 0xff, tg = (tint >> 8) & 0xff, tb = tint & 0xff;
    const bool tinted = (tint & 0xffffff) != 0xffffff;
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* src = texture.rgba.data();
    for (int y = 0; y < texture.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < texture.width; ++x, src += 4) {
            uint32_t r = src[0], g = src[1], b = src[2];
            const uint32_t a = src[3];
            if (tinted) {
                r = Mul255(r, tr);
                g = Mul255(g, tg);
                b = Mul255(b, tb);
            }
            if (a != 255) {
                r = Mul255(r, a);
                g = Mul255(g, a);
                b = Mul255(b, a);
            }
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

TextureCache::~TextureCache() { Clear(); }

bool TextureCache::Valid(const Texture& texture) {
    // Cairo's image surfaces stop at 32767 pixels a side.
    return texture.width > 0 && texture.height > 0 && texture.width <= 32767 &&
           texture.height <= 32767 &&
           texture.rgba.size() >= static_cast<size_t>(texture.width) * texture.height * 4;
}

void TextureCache::Drop(Entry& entry) {
    for (auto& t : entry.surfaces) cairo_surface_destroy(t.surface);
    entry.surfaces.clear();
}

TextureCache::Entry& TextureCache::Find(const std::shared_ptr<const Texture>& texture) {
    Entry& entry = entries_[texture.get()];
    // A live weak pointer to this address is this very texture; an expired one was another
    // texture that lived here before.
    if (entry.id == 0 || entry.texture.lock() != texture) {
        Drop(entry);
        entry.texture = texture;
        entry.id = nextId_++;
    }
    entry.lastUsed = sweeps_;
    return entry;
}

uint64_t TextureCache::Identify(const std::shared_ptr<const Texture>& texture) {
    return texture ? Find(texture).id : 0;
}

cairo_surface_t* TextureCache::Surface(const std::shared_ptr<const Texture>& texture,
                                       uint32_t tint) {
    if (!texture || !Valid(*texture)) return nullptr;
    Entry& entry = Find(texture);
    for (auto& t : entry.surfaces)
        if (t.tint == tint) return t.surface;
    cairo_surface_t* surface = MakeSurface(*texture, tint);
    if (surface) entry.surfaces.push_back({tint, surface});
    return surface;
}

void TextureCache::Sweep() {
    ++sweeps_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        if (entry.texture.expired() || sweeps_ - entry.lastUsed > kKeepFor) {
            Drop(entry);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureCache::Clear() {
    for (auto& [texture, entry] : entries_) Drop(entry);
    entries_.clear();
}

}  // namespace kavlo
