#pragma once

#include <functional>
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
//    row security), add events and the ids of their batches, count rate-limited attempts, and
//    reach readers' rows only as ReaderAccessSchema lets it. It cannot change or remove a
//    catalogue document, nor add one.
class SchemaMigration {
  public:
    struct Options {
        PgSettings owner;  // the owner's connection (may create tables and roles)
        std::string serviceRole = "kavlo_service";
        std::string servicePassword;  // set on the role when not empty; never logged
        // Given every statement as it runs (the service's password shown as '***').
        std::function<void(const std::string&)> echo;
    };

    // Throws PgError (or std::runtime_error) with what failed.
    static void Run(const Options& options);
};

}  // namespace kavlo
