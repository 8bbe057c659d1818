#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "server/opds/CatalogueSnapshot.h"

namespace kavlo {

class CatalogueCache;
class PgConnection;

// The snapshot of the catalogue the feeds are made from, read again once the catalogue has
// changed (the cache's generation moved on). Any thread; throws PgError.
class CatalogueSnapshots {
  public:
    explicit CatalogueSnapshots(const CatalogueCache& cache) : cache_(cache) {}
    std::shared_ptr<const CatalogueSnapshot> Current(PgConnection& db);

  private:
    const CatalogueCache& cache_;
    std::mutex mutex_;
    std::shared_ptr<const CatalogueSnapshot> current_;
    uint64_t generation_ = 0;
};

}  // namespace kavlo
