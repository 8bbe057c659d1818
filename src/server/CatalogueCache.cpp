/*
 * Holds shared answers by key under one mutex; a caller takes Generation() before it reads the
 * database and passes that number to Keep() with the result.
 */
#include "server/CatalogueCache.h"

namespace kavlo {

std::shared_ptr<const CachedAnswer> CatalogueCache::Find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : it->second;
}

uint64_t CatalogueCache::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void CatalogueCache::Keep(const std::string& key, std::shared_ptr<const CachedAnswer> answer,
                          uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || generation != generation_) return;
    const size_t size = key.size() + answer->body.size();
    // Nothing is evicted to make room: an answer that does not fit is not kept.
    if (bytes_ + size > maxBytes_) return;
    // Two requests may miss on the same key at once; emplace keeps the first answer, and bytes_
    // must count it once.
    auto [it, added] = answers_.emplace(key, std::move(answer));
    if (added) bytes_ += size;
}

void CatalogueCache::DropAll() {
    std::lock_guard lock(mutex_);
    ++generation_;
    answers_.clear();
    bytes_ = 0;
}

void CatalogueCache::SetEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    ++generation_;
    answers_.clear();
    bytes_ = 0;
}

size_t CatalogueCache::Entries() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

}  // namespace kavlo
