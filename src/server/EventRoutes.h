#pragma once

#include "server/HttpExchange.h"

namespace kavlo {

class PgPool;
class ServerMetrics;

// Analytics events in batches:
//   POST /v1/events   a batch (EventBatchJson)  ->  200 {"stored": N}
// written to the event table in one transaction, in the batch's order. A batch whose id was
// stored before (a client's retry after a lost answer) is answered 200 {"stored": 0} and not
// stored again. 400 for a batch that does not read or holds more than `maxEvents` events; 503
// when the database fails (the client keeps the batch and sends it again).
class EventRoutes {
  public:
    EventRoutes(PgPool& pool, ServerMetrics& metrics, size_t maxEvents)
        : pool_(pool), metrics_(metrics), maxEvents_(maxEvents) {}

    static bool Owns(const std::string& path) { return path == "/v1/events"; }
    HttpResponse Handle(const HttpRequest& request);

  private:
    PgPool& pool_;
    ServerMetrics& metrics_;
    const size_t maxEvents_;
};

}  // namespace kavlo
