/*
 * Passes the catalogue from the thread that loads it to the threads that serve it, with one mutex
 * guarding the snapshot and its generation together.
 */
#include "server/opds/CatalogueSnapshots.h"

#include "server/PgConnection.h"

namespace kavlo {

CatalogueSnapshots::Current CatalogueSnapshots::Latest(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!current_.snapshot) {
        wanted_ = true;
        if (!made_.wait_for(lock, wait, [this] { return current_.snapshot != nullptr; }))
            throw PgError("", "The catalogue is not read yet");
    }
    return current_;
}

bool CatalogueSnapshots::IsAt(uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return current_.snapshot && current_.generation == generation;
}

void CatalogueSnapshots::Refresh(PgConnection& db, uint64_t generation) {
    // Loaded before locking, so readers keep the old snapshot meanwhile and a throw leaves it in
    // place.
    auto snapshot = CatalogueSnapshot::Load(db);
    std::lock_guard lock(mutex_);
    current_ = {std::move(snapshot), generation};
    made_.notify_all();
}

}  // namespace kavlo
