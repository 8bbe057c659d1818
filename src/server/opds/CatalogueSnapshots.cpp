#include "server/opds/CatalogueSnapshots.h"

#include "server/CatalogueCache.h"

namespace kavlo {

std::shared_ptr<const CatalogueSnapshot> CatalogueSnapshots::Current(PgConnection& db) {
    std::lock_guard lock(mutex_);
    const uint64_t generation = cache_.Generation();
    if (!current_ || generation != generation_) {
        current_ = CatalogueSnapshot::Load(db);
        generation_ = generation;
    }
    return current_;
}

}  // namespace kavlo
