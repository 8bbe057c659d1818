#pragma once

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

class PgPool;

// The short links' documents as the service may touch them: read any of them, add new ones,
// never change one. A store for the link service's checks and paths: Set adds a document of the
// collection "links" and faults (Backend) when its path is taken, so a link once made always
// leads where it was made to lead. Everything else is refused.
class LinkRows final : public DocumentStore {
  public:
    explicit LinkRows(PgPool& pool) : pool_(pool) {}

    StoreResult<DocumentSnapshot> Get(const std::string& path) override;
    StoreResult<std::vector<DocumentSnapshot>> List(const std::string& collectionPath) override;
    StoreResult<std::vector<DocumentSnapshot>> Query(const std::string& collectionPath,
                                                     const std::string& field,
                                                     const Value& equals) override;
    StoreResult<Nothing> Set(const std::string& path, const DocumentMap& fields) override;
    StoreResult<Nothing> Update(const std::string& path, const DocumentMap& fields) override;
    bool CheckAvailable(std::string& why) override;
    std::string Describe() const override { return "the service's short links"; }

    // Database failures met on the calling thread so far: tells a refused link (its
    // components) from a database that failed while it was made.
    static int DatabaseFailuresOnThisThread();

  private:
    PgPool& pool_;
};

}  // namespace kavlo
