#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kavlo {

// A catalogue answer as it is sent: status (200 or 404), body and its entity tag.
struct CachedAnswer {
    int status = 200;
    std::string body;
    std::string etag;
    std::string contentType = "application/json";
};

// The catalogue answers of this instance, kept until the catalogue changes. Every change (a
// notification from the database, a lost listener) starts a new generation and drops them all;
// an answer read from the database under an older generation is not kept, so an answer read
// while a publish was under way never outlives its notification.
class CatalogueCache {
  public:
    explicit CatalogueCache(size_t maxBytes = 256u << 20) : maxBytes_(maxBytes) {}

    std::shared_ptr<const CachedAnswer> Find(const std::string& key) const;
    uint64_t Generation() const;
    // Keeps `answer` under `key` when `generation` is still the current one and it fits.
    void Keep(const std::string& key, std::shared_ptr<const CachedAnswer> answer,
              uint64_t generation);
    void DropAll();
    // While off, nothing is kept (the listener is down: changes would go unnoticed).
    void SetEnabled(bool enabled);
    size_t Entries() const;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const CachedAnswer>> answers_;
    size_t bytes_ = 0;
    const size_t maxBytes_;
    uint64_t generation_ = 0;
    bool enabled_ = true;
};

}  // namespace kavlo
