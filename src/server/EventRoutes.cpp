#include "server/EventRoutes.h"

#include <stdexcept>

#include "platform/analytics/EventBatchJson.h"
#include "platform/log/Log.h"
#include "server/PgPool.h"
#include "server/PgTransaction.h"
#include "server/ServerMetrics.h"

namespace kavlo {
namespace {

constexpr const char* ClaimSql =
    "INSERT INTO kavlo_event_batches (batch_id) VALUES ($1) ON CONFLICT DO NOTHING RETURNING 1";
// Times keep microseconds, cut (not rounded) as the other event logs keep them.
constexpr const char* AppendSql =
    "INSERT INTO analytics_events"
    " (time, install_id, event_name, parameter_name, parameter_text, parameter_number)"
    " SELECT (left(e->>'time', 26) || 'Z')::timestamptz, e->>'installId', e->>'name',"
    " e->>'parameterName', e->>'text', (e->>'number')::float8"
    " FROM json_array_elements($1::json -> 'events') WITH ORDINALITY AS t(e, n) ORDER BY n";

}  // namespace

HttpResponse EventRoutes::Handle(const HttpRequest& request) {
    if (request.method != "POST") return HttpResponse::Error(405, "POST a batch of events here");
    std::string batchId;
    std::vector<AnalyticsEvent> events;
    try {
        EventBatchJson::Read(request.body, batchId, events);
    } catch (const std::invalid_argument& e) {
        return HttpResponse::Error(400, e.what());
    }
    if (events.size() > maxEvents_)
        return HttpResponse::Error(
            400, "A batch holds at most " + std::to_string(maxEvents_) + " events");
    try {
        auto connection = pool_.Take();
        PgTransaction tx(*connection);
        size_t stored = 0;
        if (connection->Exec(ClaimSql, {batchId}).Count() == 1) {
            connection->Exec(AppendSql, {EventBatchJson::Write(batchId, events)});
            stored = events.size();
        }
        tx.Commit();
        return HttpResponse::Json(200, "{\"stored\":" + std::to_string(stored) + "}")
            .With("Cache-Control", "no-store");
    } catch (const PgError& e) {
        metrics_.DatabaseError();
        if (e.PermissionDenied())
            Log::Error("The service's database role may not add events: {0}", e.what());
        else
            Log::Error("Events could not be stored: {0}", e.what());
        return HttpResponse::Error(e.sqlstate().substr(0, 2) == "22" ? 400 : 503,
                                   e.sqlstate().substr(0, 2) == "22"
                                       ? "The batch holds a value the event table refuses"
                                       : "Events cannot be stored now");
    }
}

}  // namespace kavlo
