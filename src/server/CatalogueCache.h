#pragma once

#include <chrono>
#include <condition_variable>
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
    std::chrono::steady_clock::time_point read = std::chrono::steady_clock::now();
};

// The catalogue answers of this instance. An answer is current (Find) while the listener
// listens and nothing changed since it was read: a notification of a change, and a lost or
// regained listener, start a new generation, after which the kept answers are only fallbacks
// (FindKept) for a database that cannot be reached, and are read again. An answer read from the
// database under an older generation is kept only as a fallback, so an answer read while a
// publish was under way never outlives its notification as a current one. When the answers
// outgrow the limit, the fallbacks go first.
class CatalogueCache {
  public:
    explicit CatalogueCache(size_t maxBytes = 256u << 20) : maxBytes_(maxBytes) {}

    // The current answer, or none.
    std::shared_ptr<const CachedAnswer> Find(const std::string& key) const;
    // Any kept answer, current or not (for an outage of the database).
    std::shared_ptr<const CachedAnswer> FindKept(const std::string& key) const;
    uint64_t Generation() const;
    // Waits until the generation is no longer `seen` or `timeout` passes; the generation then.
    uint64_t WaitForChange(uint64_t seen, std::chrono::milliseconds timeout) const;
    // Whether changes are being noticed (the listener listens).
    bool Enabled() const;
    // Keeps `answer` under `key` in place of an older one: as the current answer when
    // `generation` is still the current one, else as a fallback when nothing read later is
    // kept. Nothing is kept when it does not fit even without the fallbacks.
    void Keep(const std::string& key, std::shared_ptr<const CachedAnswer> answer,
              uint64_t generation);
    // The catalogue changed: no kept answer is current any more.
    void CatalogueChanged();
    // While off (the listener is down: changes would go unnoticed) no answer is current.
    // Either way a new generation starts, and what is kept stays as a fallback.
    void SetEnabled(bool enabled);
    size_t Entries() const;

  private:
    void DropFallbacks();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    struct Entry {
        std::shared_ptr<const CachedAnswer> answer;
        uint64_t generation = 0;
    };
    std::unordered_map<std::string, Entry> answers_;
    size_t bytes_ = 0;
    const size_t maxBytes_;
    uint64_t generation_ = 0;
    bool enabled_ = true;
};

}  // namespace kavlo
