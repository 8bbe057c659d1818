#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "server/opds/CatalogueSnapshot.h"

namespace kavlo {

class PgConnection;

// The snapshot of the catalogue the feeds are made from. CatalogueRefresher reads it again off
// the request path once the catalogue has changed (from the first time one is asked for: an
// instance nobody asks for feeds does not read the catalogue for them), so a request takes the
// latest one made, which may be a moment behind the catalogue: `generation` says which of the
// catalogue cache's generations it was read under. Any thread.
class CatalogueSnapshots {
  public:
    struct Current {
        std::shared_ptr<const CatalogueSnapshot> snapshot;
        uint64_t generation = 0;
    };

    // The latest snapshot. Only before the first one is made does it wait, up to `wait`; then
    // it throws PgError ("the catalogue is not read yet").
    Current Latest(std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Whether a snapshot was ever asked for, and whether the latest was read under `generation`.
    bool Wanted() const { return wanted_.load(); }
    bool IsAt(uint64_t generation) const;
    // Reads the catalogue through `db` and makes that the latest snapshot. Throws PgError.
    void Refresh(PgConnection& db, uint64_t generation);

  private:
    mutable std::mutex mutex_;
    std::condition_variable made_;
    std::atomic<bool> wanted_{false};
    Current current_;
};

}  // namespace kavlo
