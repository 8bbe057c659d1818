/*
 * Stores answers stamped with a generation number, all under one mutex. A change only raises the
 * number, which makes every stored answer stale at once without touching the map. Stale entries
 * remain available to FindKept until Keep replaces them or needs their space.
 */
#include "server/CatalogueCache.h"

namespace kavlo {

std::shared_ptr<const CachedAnswer> CatalogueCache::Find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(key);
    if (!enabled_ || it == answers_.end() || it->second.generation != generation_) return nullptr;
    return it->second.answer;
}

std::shared_ptr<const CachedAnswer> CatalogueCache::FindKept(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : it->second.answer;
}

uint64_t CatalogueCache::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

uint64_t CatalogueCache::WaitForChange(uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a change made since `seen` was read returns at
    // once; after a timeout the result equals `seen`.
    changed_.wait_for(lock, timeout, [&] { return generation_ != seen; });
    return generation_;
}

bool CatalogueCache::Enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void CatalogueCache::Keep(const std::string& key, std::shared_ptr<const CachedAnswer> answer,
                          uint64_t generation) {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(key);
    // A late answer must not displace a current one, nor a fallback read at the same time or
    // later.
    if (generation != generation_ && it != answers_.end() &&
        (it->second.generation == generation_ || it->second.answer->read >= answer->read))
        return;
    const size_t size = key.size() + answer->body.size();
    auto replaced = [&] {
        return it == answers_.end() ? 0 : key.size() + it->second.answer->body.size();
    };
    if (bytes_ - replaced() + size > maxBytes_) {
        DropFallbacks();
        // DropFallbacks may have erased the entry `it` pointed to, so it is looked up again before
        // `replaced` uses it.
        it = answers_.find(key);
        if (bytes_ - replaced() + size > maxBytes_) return;
    }
    bytes_ = bytes_ - replaced() + size;
    answers_[key] = Entry{std::move(answer), generation};
}

void CatalogueCache::CatalogueChanged() {
    std::lock_guard lock(mutex_);
    ++generation_;
    changed_.notify_all();
}

// The caller must hold the mutex; bytes_ falls with each erased entry to stay the sum of key and
// body sizes.
void CatalogueCache::DropFallbacks() {
    for (auto it = answers_.begin(); it != answers_.end();) {
        if (it->second.generation == generation_) {
            ++it;
            continue;
        }
        bytes_ -= it->first.size() + it->second.answer->body.size();
        it = answers_.erase(it);
    }
}

void CatalogueCache::SetEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    // Raised on switching on as well, so answers from before the gap do not become current again.
    ++generation_;
    changed_.notify_all();
}

size_t CatalogueCache::Entries() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

}  // namespace kavlo
