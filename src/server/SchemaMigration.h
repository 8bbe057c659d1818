#pragma once

#include <string>

#include "server/PgConnection.h"

namespace kavlo {

// What `kavlo-server migrate` does, as the database's owner, once per deployment (running it
// again changes nothing):
//  - the catalogue's tables and the event table, as the store and the event log keep them;
//  - a trigger that notifies channel "kavlo_catalogue" (payload: the collection) whenever a
//    document other than a short link is written or removed, so every instance reads again;
//  - the service's role (made when missing, with `servicePassword` when given) with exactly
//    these rights: read the documents, add short links (rows of collection "links", enforced by
//    row security), add events and the ids of their batches. It cannot change or remove
//    anything, nor add catalogue documents.
class SchemaMigration {
  public:
    struct Options {
        PgSettings owner;  // the owner's connection (may create tables and roles)
        std::string serviceRole = "kavlo_service";
        std::string servicePassword;  // set on the role when not empty; never logged
    };

    // Throws PgError (or std::runtime_error) with what failed.
    static void Run(const Options& options);
};

}  // namespace kavlo
