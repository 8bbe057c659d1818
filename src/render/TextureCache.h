#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/images/Texture.h"

struct _cairo_surface;

namespace kavlo {

// The renderer's copies of textures as cairo surfaces (premultiplied, tinted), keyed by texture
// identity. A texture is known by a number that changes when the texture object changes, even
// when a new texture lands at the address of a freed one, so the renderer's change check sees
// every replaced picture. Entries of textures that are gone, or that no drawing has used for a
// while, are dropped. Main thread only. Internal to the renderer.
class TextureCache {
  public:
    TextureCache() = default;
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The identity of `texture`: the same number while the same texture object lives.
    uint64_t Identify(const std::shared_ptr<const Texture>& texture);
    // A surface with the texture's pixels multiplied by `tint` (0xRRGGBB), or nullptr when the
    // texture's size and pixels do not agree. Made once per texture and tint. For a picture
    // drawn `targetWidth` x `targetHeight` pixels, it is the smallest of the texture's halvings
    // (a mipmap level) still at least that large, so drawing it needs only bilinear filtering:
    // a cover shrunk to a thumbnail costs a little more than a copy, not a convolution.
    _cairo_surface* Surface(const std::shared_ptr<const Texture>& texture, uint32_t tint,
                            double targetWidth, double targetHeight);
    // Ends one drawing: forgets what is gone or has not been drawn for a while.
    void Sweep();
    void Clear();

    size_t size() const { return entries_.size(); }
    static bool Valid(const Texture& texture);

  private:
    struct Tinted {
        uint32_t tint;
        std::vector<_cairo_surface*> levels;  // full size, then each half as large
    };
    struct Entry {
        std::weak_ptr<const Texture> texture;
        uint64_t id = 0;
        uint64_t lastUsed = 0;
        std::vector<Tinted> surfaces;
    };
    Entry& Find(const std::shared_ptr<const Texture>& texture);
    static void Drop(Entry& entry);

    std::unordered_map<const Texture*, Entry> entries_;
    uint64_t nextId_ = 1;
    uint64_t sweeps_ = 0;
    // Drawings after which an unused surface is dropped (a screen shown again soon keeps its
    // pictures; one left for long gives the memory back).
    static constexpr uint64_t kKeepFor = 600;
};

}  // namespace kavlo
