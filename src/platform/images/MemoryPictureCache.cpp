/*
 * Pairs a map with a list in order of last use. Each entry holds the iterator of its list node, so
 * the two must change together.
 */
#include "platform/images/MemoryPictureCache.h"

namespace kavlo {

TextureRef MemoryPictureCache::Find(const std::string& url) {
    auto it = entries_.find(url);
    if (it == entries_.end()) return nullptr;
    // splice relinks the node without copying it, so the stored iterator stays valid.
    order_.splice(order_.begin(), order_, it->second.age);
    return it->second.texture;
}

void MemoryPictureCache::Put(const std::string& url, TextureRef texture) {
    if (!texture) return;
    auto it = entries_.find(url);
    if (it != entries_.end()) {
        bytes_ -= it->second.texture->ByteSize();
        order_.erase(it->second.age);
        entries_.erase(it);
    }
    // Tested after the old entry is gone, so a refused picture leaves no outdated one behind.
    if (texture->ByteSize() > budget_) return;
    order_.push_front(url);
    bytes_ += texture->ByteSize();
    entries_.emplace(url, Entry{std::move(texture), order_.begin()});
    Trim();
}

void MemoryPictureCache::Trim() {
    while (bytes_ > budget_ && !order_.empty()) {
        auto it = entries_.find(order_.back());
        bytes_ -= it->second.texture->ByteSize();
        entries_.erase(it);
        order_.pop_back();
    }
}

}  // namespace kavlo
