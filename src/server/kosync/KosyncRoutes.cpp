/*
 * Serves KOReader's sync protocol and the account routes of a Kavlo reader. Handle takes a path
 * that Owns accepted, passes it to ForReader or Protocol, and turns a PgError from below into a
 * 503. Push and Pull authenticate first and pass the key hash they got on to KosyncPositions, so
 * the key check and the storage agree on one state of the account. For an account tied to a
 * reader, the bridge then carries a push into the reader's progress, or lets that progress answer
 * a pull.
 */
#include "server/kosync/KosyncRoutes.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/log/Log.h"
#include "server/PgPool.h"
#include "server/PgTransaction.h"
#include "server/ReaderRows.h"
#include "server/ServerMetrics.h"

namespace kavlo {
namespace {

constexpr std::string_view Prefix = "/kosync/";
constexpr std::string_view ReadersPrefix = "/v1/readers/";
constexpr std::string_view ReaderSuffix = "/kosync";

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Text(Writer& w, const char* key, const std::string& value) {
    w.Key(key);
    // The length is passed along, so a value with a NUL character inside is written whole.
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

HttpResponse Failure(int status, int code, const std::string& message) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("code");
    w.Int(code);
    Text(w, "message", message);
    w.EndObject();
    HttpResponse r = HttpResponse::Json(status, std::string(buffer.GetString(), buffer.GetSize()));
    return r;
}

HttpResponse Unauthorized() { return Failure(401, 2001, "Unauthorized"); }
HttpResponse BadRequest(const std::string& why) { return Failure(400, 2003, why); }

std::string Written(const rapidjson::StringBuffer& buffer) {
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string PositionJson(const KosyncPosition& p) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Text(w, "document", p.document);
    w.Key("percentage");
    w.Double(p.percentage);
    Text(w, "progress", p.progress);
    Text(w, "device", p.device);
    Text(w, "device_id", p.deviceId);
    w.Key("timestamp");
    w.Int64(p.timestamp);
    w.EndObject();
    return Written(buffer);
}

std::string UserJson(const std::string& name) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Text(w, "username", name);
    w.EndObject();
    return Written(buffer);
}

// The member as text: absent or null gives "", another kind gives none.
std::optional<std::string> OptionalText(const rapidjson::Value& doc, const char* name) {
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || it->value.IsNull()) return std::string();
    if (!it->value.IsString()) return std::nullopt;
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The pool, the metrics and the episode index are held by reference, the last one inside bridge_,
// so they must outlive this object.
KosyncRoutes::KosyncRoutes(PgPool& pool, ServerMetrics& metrics, EpisodeIndex& episodes,
                           Options options)
    : pool_(pool),
      metrics_(metrics),
      bridge_(episodes),
      options_(options),
      accounts_(options.keyHashIterations),
      registrations_("kosync-registrations", options.registrationsPerMinute) {}

bool KosyncRoutes::Owns(const std::string& path) {
    if (StartsWith(path, Prefix) || path == "/kosync") return true;
    // Exactly one non-empty segment may stand between prefix and suffix. In
    // "/v1/readers/abc/kosync" the first slash after the 12 characters of the prefix is at 15,
    // which equals 22 - 7, so it is accepted. In "/v1/readers/a/b/kosync" that slash is at 13 and
    // the path is refused. The size test comes first and refuses "/v1/readers//kosync", whose id
    // is empty.
    return StartsWith(path, ReadersPrefix) &&
           path.size() > ReadersPrefix.size() + ReaderSuffix.size() &&
           path.ends_with(ReaderSuffix) &&
           path.find('/', ReadersPrefix.size()) == path.size() - ReaderSuffix.size();
}

HttpResponse KosyncRoutes::Handle(const HttpRequest& request) {
    // The lambda gathers the returns of both branches and of the catch, so the no-store header
    // below reaches the errors as well.
    HttpResponse response = [&] {
        try {
            // The length of the id is computed by subtraction without a check, so the path must
            // have passed Owns; a shorter one would wrap around.
            if (StartsWith(request.path, ReadersPrefix))
                return ForReader(
                    request, request.path.substr(
                                 ReadersPrefix.size(),
                                 request.path.size() - ReadersPrefix.size() - ReaderSuffix.size()));
            // Both "/kosync" and "/kosync/" give an empty rest, which Protocol answers with 404.
            return Protocol(request, request.path.size() > Prefix.size()
                                         ? request.path.substr(Prefix.size())
                                         : std::string());
        } catch (const PgError& e) {
            metrics_.DatabaseError();
            Log::Error("KOReader sync could not reach the database: {0}", e.what());
            return Failure(503, 2000, "The service cannot reach its database now");
        }
    }();
    response.With("Cache-Control", "no-store");
    return response;
}

// Matches the path after the prefix, then the method, so a known path with the wrong method gets
// 405 and an unknown one 404. HEAD is taken as GET. The health check answers without taking a
// database connection.
HttpResponse KosyncRoutes::Protocol(const HttpRequest& request, const std::string& rest) {
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (rest == "healthcheck") {
        if (!get) return Failure(405, 2003, "GET only");
        return HttpResponse::Json(200, "{\"state\":\"OK\"}");
    }
    if (rest == "users/create") {
        if (request.method != "POST") return Failure(405, 2003, "POST to register");
        return Create(request);
    }
    if (rest == "users/auth") {
        if (!get) return Failure(405, 2003, "GET only");
        return CheckAuth(request);
    }
    if (rest == "syncs/progress") {
        if (request.method != "PUT") return Failure(405, 2003, "PUT a position");
        return Push(request);
    }
    constexpr std::string_view Progress = "syncs/progress/";
    // What follows the prefix is the document id as it stands, further slashes included. With
    // nothing after the prefix the request falls through to the 404.
    if (StartsWith(rest, Progress) && rest.size() > Progress.size()) {
        if (!get) return Failure(405, 2003, "GET only");
        return Pull(request, rest.substr(Progress.size()));
    }
    return Failure(404, 2003, "Nothing here");
}

// A closed registration is refused before a connection is taken. The limiter is asked before the
// body is parsed, so requests with a malformed body pass through it too.
HttpResponse KosyncRoutes::Create(const HttpRequest& request) {
    if (!options_.registration) return Failure(403, 2005, "Registration is closed on this server");
    auto db = pool_.Take();
    if (!registrations_.Allow(*db, request.clientAddress))
        return Failure(429, 2006, "Too many registrations; try again in a minute");
    rapidjson::Document doc;
    doc.Parse(request.body.data(), request.body.size());
    if (doc.HasParseError() || !doc.IsObject()) return BadRequest("Send a JSON object");
    const auto name = OptionalText(doc, "username");
    const auto key = OptionalText(doc, "password");
    // An absent member arrives here as "" and one of another kind as none; the null test must come
    // first because the value is dereferenced next.
    if (!name || !KosyncAccounts::IsUserName(*name))
        return BadRequest("A user name is 1 to 64 characters without a colon or a space");
    if (!key || !KosyncAccounts::IsKey(*key)) return BadRequest("A password is needed");
    if (accounts_.Create(*db, *name, *key) == KosyncAccounts::Made::Taken)
        return Failure(402, 2002, "Username is already registered");
    return HttpResponse::Json(201, UserJson(*name));
}

HttpResponse KosyncRoutes::CheckAuth(const HttpRequest& request) {
    auto db = pool_.Take();
    // Verified afresh: this is where a client checks a key it was just given.
    if (!accounts_.Authenticate(*db, request.Header("x-auth-user"), request.Header("x-auth-key"),
                                true))
        return Unauthorized();
    return HttpResponse::Json(200, "{\"authorized\":\"OK\"}");
}

HttpResponse KosyncRoutes::Push(const HttpRequest& request) {
    const std::string name = request.Header("x-auth-user"), key = request.Header("x-auth-key");
    // Missing credentials are refused before the body is parsed or a connection is taken.
    if (name.empty() || key.empty()) return Unauthorized();
    rapidjson::Document doc;
    // By default RapidJSON may round a number slightly off for speed; with this flag the
    // percentage is the double nearest to the text sent.
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(request.body.data(), request.body.size());
    if (doc.HasParseError() || !doc.IsObject()) return BadRequest("Send a JSON object");
    KosyncPosition position;
    const auto document = OptionalText(doc, "document");
    // The sizes checked here and below are in bytes, not characters.
    if (!document || document->empty() || document->size() > 256)
        return Failure(400, 2004, "Field 'document' not provided.");
    position.document = *document;
    const auto progress = OptionalText(doc, "progress");
    const auto device = OptionalText(doc, "device");
    const auto deviceId = OptionalText(doc, "device_id");
    auto percentage = doc.FindMember("percentage");
    // The order of these tests matters: the texts are dereferenced only after their null checks,
    // and the percentage only after it is known to exist and to be a number. Both ends of the
    // range are allowed, so 0 and 1 pass, written as integers too.
    if (!progress || !device || !deviceId || progress->size() > 4096 || device->size() > 256 ||
        deviceId->size() > 256 || percentage == doc.MemberEnd() || !percentage->value.IsNumber() ||
        percentage->value.GetDouble() < 0 || percentage->value.GetDouble() > 1)
        return BadRequest("A position has a percentage from 0 to 1 and texts");
    position.percentage = percentage->value.GetDouble();
    position.progress = *progress;
    position.device = *device;
    position.deviceId = *deviceId;

    // The connection is taken only now, so a body that does not validate never occupies one.
    auto db = pool_.Take();
    std::optional<int64_t> stored;
    std::optional<KosyncAccounts::Account> account;
    // The first pass may rely on an earlier verification of the key. If the stored hash has
    // changed since, Put matches no row and the second pass verifies afresh and writes with the
    // current hash. A key that is no longer right ends in Authenticate with 401.
    for (bool fresh : {false, true}) {
        account = accounts_.Authenticate(*db, name, key, fresh);
        if (!account) return Unauthorized();
        stored = KosyncPositions::Put(*db, name, account->keyHash, position);
        if (stored) break;
    }
    // Reached when even the freshly verified hash no longer matched at the write, as when the
    // account is changed or removed between the two statements.
    if (!stored) return Unauthorized();
    position.timestamp = *stored;
    // The position is already stored at this point, so a false Unlock skips just the reader's page
    // and the push is still answered with 200.
    if (!account->readerId.empty() && ReaderRows::Unlock(*db, "kosync", name, ""))
        bridge_.Pushed(*db, account->readerId, position);

    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Text(w, "document", position.document);
    w.Key("timestamp");
    w.Int64(*stored);
    w.EndObject();
    return HttpResponse::Json(200, Written(buffer));
}

HttpResponse KosyncRoutes::Pull(const HttpRequest& request, const std::string& document) {
    const std::string name = request.Header("x-auth-user"), key = request.Header("x-auth-key");
    if (name.empty() || key.empty()) return Unauthorized();
    auto db = pool_.Take();
    KosyncPositions::Found found;
    std::optional<KosyncAccounts::Account> account;
    // Runs the same two passes as Push. The test is on found.account and not on found.position,
    // since an account that has pushed nothing for this document is a valid answer and needs no
    // second check.
    for (bool fresh : {false, true}) {
        account = accounts_.Authenticate(*db, name, key, fresh);
        if (!account) return Unauthorized();
        found = KosyncPositions::Get(*db, name, account->keyHash, document);
        if (found.account) break;
    }
    if (!found.account) return Unauthorized();
    // The reader's own progress is tried first, even when nothing was pushed, so a book read only
    // in Kavlo can still answer a pull. If it is not ahead, the stored position is returned below.
    if (!account->readerId.empty() && ReaderRows::Unlock(*db, "kosync", name, ""))
        if (auto ahead = bridge_.Ahead(*db, account->readerId, document, found.position))
            return HttpResponse::Json(200, PositionJson(*ahead));
    if (!found.position) return HttpResponse::Json(200, "{}");
    return HttpResponse::Json(200, PositionJson(*found.position));
}

// Errors returned here come from HttpResponse::Error and not from Failure, so they do not carry
// the protocol's numeric codes. The secret is checked before the method, so a wrong secret gets
// 403 whatever the method is.
HttpResponse KosyncRoutes::ForReader(const HttpRequest& request, const std::string& readerId) {
    const std::string header = request.Header("authorization");
    // rfind from position 0 tests just the start of the header, and 7 is the length of "Bearer ".
    // Any other header leaves an empty secret for SecretMatches to judge.
    const std::string secret = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : "";
    auto db = pool_.Take();
    if (!ReaderRows::SecretMatches(*db, readerId, secret))
        return HttpResponse::Error(403, "Not this reader's account");
    // Unlike in Protocol, HEAD does not count as GET here and ends in the 405 below.
    if (request.method == "GET") {
        auto name = accounts_.NameOfReader(*db, readerId);
        if (!name) return HttpResponse::Error(404, "No KOReader account yet");
        return HttpResponse::Json(200, UserJson(*name));
    }
    if (request.method == "DELETE") {
        // The outcome is not looked at, so deleting when there is no account is answered with 204
        // as well.
        accounts_.RemoveForReader(*db, readerId);
        HttpResponse done;
        done.status = 204;
        return done;
    }
    if (request.method != "PUT") return HttpResponse::Error(405, "GET, PUT or DELETE");
    rapidjson::Document doc;
    doc.Parse(request.body.data(), request.body.size());
    if (doc.HasParseError() || !doc.IsObject())
        return HttpResponse::Error(400, "Send {\"username\": NAME, \"key\": KEY}");
    const auto name = OptionalText(doc, "username");
    const auto key = OptionalText(doc, "key");
    if (!name || !KosyncAccounts::IsUserName(*name))
        return HttpResponse::Error(400,
                                   "A user name is 1 to 64 characters without a colon or a space");
    if (!key || !KosyncAccounts::IsKey(*key)) return HttpResponse::Error(400, "A key is needed");
    // Commit is reached only when the account was made; a taken name returns without it.
    PgTransaction tx(*db);
    if (accounts_.CreateForReader(*db, readerId, *name, *key) == KosyncAccounts::Made::Taken)
        return HttpResponse::Error(409, "That name is taken");
    tx.Commit();
    return HttpResponse::Json(200, UserJson(*name));
}

}  // namespace kavlo
