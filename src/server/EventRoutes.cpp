/*
 * Issues tokens to event senders and stores the batches they post, each batch id at most once. A
 * batch passes the cheap checks first (method, token present, body readable, size), then those
 * that need the database: the credential and two rate limits. Its id and its events are then
 * written in one transaction. Admit makes the credential check on its own, without looking at the
 * body, and Handle makes it again.
 */
#include "server/EventRoutes.h"

#include <stdexcept>

#include "platform/analytics/EventBatchJson.h"
#include "platform/filestore/ContentHash.h"
#include "platform/log/Log.h"
#include "platform/random/SecureRandom.h"
#include "server/PgPool.h"
#include "server/PgTransaction.h"
#include "server/ServerMetrics.h"

namespace kavlo {
namespace {

// Gives a row only when the id is new; for an id already there it gives none, and Handle reads
// that as a repeated batch.
constexpr const char* ClaimSql =
    "INSERT INTO kavlo_event_batches (batch_id) VALUES ($1) ON CONFLICT DO NOTHING RETURNING 1";
// Times keep microseconds, cut (not rounded) as the other event logs keep them.
constexpr const char* AppendSql =
    "INSERT INTO analytics_events"
    " (time, install_id, event_name, parameter_name, parameter_text, parameter_number)"
    " SELECT (left(e->>'time', 26) || 'Z')::timestamptz, e->>'installId', e->>'name',"
    " e->>'parameterName', e->>'text', (e->>'number')::float8"
    " FROM json_array_elements($1::json -> 'events') WITH ORDINALITY AS t(e, n) ORDER BY n";

// Either a token issued here or a known reader secret will do. LIMIT 1 keeps the count at 0 or 1
// even when both match, as Credited expects.
constexpr const char* CreditedSql =
    "SELECT 1 FROM kavlo_event_tokens WHERE token_hash = $1"
    " UNION ALL SELECT 1 WHERE kavlo_reader_secret_known($1) LIMIT 1";

// Empty when the header is missing or does not start with "Bearer "; callers take that as no
// credential.
std::string BearerOf(const HttpRequest& request) {
    const std::string header = request.Header("authorization");
    const std::string prefix = "Bearer ";
    return header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : "";
}

HttpResponse Unauthorised() {
    return HttpResponse::Error(401, "Events need a sender's token (POST /v1/events/tokens)")
        .With("WWW-Authenticate", "Bearer");
}

HttpResponse TooMany() {
    return HttpResponse::Error(429, "Too many batches; try again in a minute")
        .With("Retry-After", "60");
}

}  // namespace

// Credentials and addresses are limited separately but with the same allowance, so one address
// cannot multiply its batches by using many tokens.
EventRoutes::EventRoutes(PgPool& pool, ServerMetrics& metrics, Options options)
    : pool_(pool),
      metrics_(metrics),
      options_(options),
      tokens_("event-tokens", options.tokensPerMinute),
      byCredential_("event-batches", options.batchesPerMinute),
      byAddress_("event-batches-from", options.batchesPerMinute) {}

// An empty credential is refused without a query. The database is given only the hash, never the
// credential itself.
bool EventRoutes::Credited(PgConnection& db, const std::string& credential) {
    return !credential.empty() && db.Exec(CreditedSql, {Sha256Hex(credential)}).Count() == 1;
}

HttpResponse EventRoutes::DatabaseFailed(const PgError& e) {
    metrics_.DatabaseError();
    if (e.PermissionDenied())
        Log::Error("The service's database role may not add events: {0}", e.what());
    else
        Log::Error("Events could not be stored: {0}", e.what());
    return HttpResponse::Error(503, "Events cannot be stored now");
}

// Nothing returned means go on. Any path but /v1/events passes, the token route among them, since
// its callers have no token yet.
std::optional<HttpResponse> EventRoutes::Admit(const HttpRequest& request) {
    if (request.path != "/v1/events") return std::nullopt;
    try {
        auto db = pool_.Take();
        if (!Credited(*db, BearerOf(request))) return Unauthorised();
    } catch (const PgError& e) {
        return DatabaseFailed(e);
    }
    return std::nullopt;
}

HttpResponse EventRoutes::IssueToken(const HttpRequest& request) {
    const std::string token = SecureRandom::Text(40);
    try {
        auto db = pool_.Take();
        // Asked before the insert, so a refused request leaves no token behind.
        if (!tokens_.Allow(*db, request.clientAddress))
            return HttpResponse::Error(429, "Too many tokens from this address; try again later")
                .With("Retry-After", "60");
        // Only the hash is stored, so the answer below is the one place the token can be read; a
        // sender that loses it needs a new one.
        db->Exec("INSERT INTO kavlo_event_tokens (token_hash) VALUES ($1)", {Sha256Hex(token)});
    } catch (const PgError& e) {
        return DatabaseFailed(e);
    }
    return HttpResponse::Json(201, "{\"token\":\"" + token + "\"}")
        .With("Cache-Control", "no-store");
}

HttpResponse EventRoutes::Handle(const HttpRequest& request) {
    if (request.method != "POST") return HttpResponse::Error(405, "POST a batch of events here");
    if (request.path == "/v1/events/tokens") return IssueToken(request);
    if (BearerOf(request).empty()) return Unauthorised();
    std::string batchId;
    std::vector<AnalyticsEvent> events;
    try {
        EventBatchJson::Read(request.body, batchId, events);
    } catch (const std::invalid_argument& e) {
        return HttpResponse::Error(400, e.what());
    }
    if (events.size() > options_.maxEvents)
        return HttpResponse::Error(
            400, "A batch holds at most " + std::to_string(options_.maxEvents) + " events");
    try {
        auto connection = pool_.Take();
        const std::string credential = BearerOf(request);
        if (!Credited(*connection, credential)) return Unauthorised();
        // The address is asked only if the credential's limit allows the batch. Both run before
        // the transaction opens, so undoing a failed batch does not undo what they wrote.
        if (!byCredential_.Allow(*connection, Sha256Hex(credential)) ||
            !byAddress_.Allow(*connection, request.clientAddress))
            return TooMany();
        PgTransaction tx(*connection);
        size_t stored = 0;
        // Claim and events commit together, so an id is not left claimed without its events. A
        // repeated batch skips the append and still gets 200, with "stored" 0, so the sender can
        // stop resending it.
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
        // SQLSTATE class 22 is a data error, such as 22003 for a number out of range: the same
        // batch would fail again, hence 400. Anything else, an empty state included, gives 503,
        // which invites another try.
        return HttpResponse::Error(e.sqlstate().substr(0, 2) == "22" ? 400 : 503,
                                   e.sqlstate().substr(0, 2) == "22"
                                       ? "The batch holds a value the event table refuses"
                                       : "Events cannot be stored now");
    }
}

}  // namespace kavlo
