#pragma once

#include <optional>

#include "server/HttpExchange.h"
#include "server/SharedRateLimiter.h"

namespace kavlo {

class PgPool;
class PgConnection;
class ServerMetrics;

// Analytics events in batches, from the apps only:
//   POST /v1/events/tokens             -> 201 {"token": TOKEN}: a sender's credential (an app
//                                         asks once and keeps it); tokensPerMinute per address
//   POST /v1/events   a batch (EventBatchJson), "Authorization: Bearer TOKEN" (an event token or
//                     a reader's device secret)  ->  200 {"stored": N}
// A batch without a valid credential is 401 before its body is read. Batches are limited per
// credential and per address (batchesPerMinute each, counted across instances; 429). A batch is
// written to the event table in one transaction, in its order. A batch whose id was stored
// before (a client's retry after a lost answer) is answered 200 {"stored": 0} and not stored
// again. 400 for a batch that does not read or holds more than `maxEvents` events; 503 when the
// database fails (the client keeps the batch and sends it again).
class EventRoutes {
  public:
    struct Options {
        size_t maxEvents = 500;
        int tokensPerMinute = 10;
        int batchesPerMinute = 120;
    };

    EventRoutes(PgPool& pool, ServerMetrics& metrics, Options options);

    static bool Owns(const std::string& path) {
        return path == "/v1/events" || path == "/v1/events/tokens";
    }
    HttpResponse Handle(const HttpRequest& request);
    // Before a batch's body is read: 401 without a valid credential.
    std::optional<HttpResponse> Admit(const HttpRequest& request);

  private:
    HttpResponse IssueToken(const HttpRequest& request);
    HttpResponse DatabaseFailed(const class PgError& e);
    static bool Credited(PgConnection& db, const std::string& credential);

    PgPool& pool_;
    ServerMetrics& metrics_;
    const Options options_;
    SharedRateLimiter tokens_, byCredential_, byAddress_;
};

}  // namespace kavlo
