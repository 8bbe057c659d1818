/*
 * Serves the HTTP side of readers' documents: making a reader, reading and writing its document,
 * and pairing another device with it. A request is sorted by path and then by method; work on one
 * reader first proves the bearer secret on the very database connection it goes on to use, and
 * leaves the document's SQL to ReaderRows. Ids, secrets and codes are drawn at random here, and a
 * secret goes to storage only as its SHA-256 hash, so the answer that hands it out cannot be
 * repeated later. A database failure ends as a counted, logged 503.
 */
#include "server/ReaderRoutes.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cctype>

#include "platform/filestore/ContentHash.h"
#include "platform/log/Log.h"
#include "platform/random/SecureRandom.h"
#include "server/PgPool.h"
#include "server/PgTransaction.h"
#include "server/ReaderRows.h"
#include "server/ServerMetrics.h"

namespace kavlo {
namespace {

constexpr const char* ReadersPrefix = "/v1/readers";
constexpr const char* PairingPath = "/v1/pairing";

// The prefix is matched exactly and by case: "Bearer abc" gives "abc", while "bearer abc" or
// another scheme gives "".
std::string BearerOf(const HttpRequest& request) {
    const std::string header = request.Header("authorization");
    const std::string prefix = "Bearer ";
    return header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : "";
}

// JSON text as the reader's document must be: one object, valid UTF-8, nothing after it (a NUL
// would end the text where the database stores it, and keep less than was sent).
bool IsJsonObject(const std::string& text, rapidjson::Document& doc) {
    if (text.find('\0') != std::string::npos) return false;
    // Without the flag the parser would let malformed UTF-8 inside strings through. The parsed
    // tree stays in `doc` for the caller to read.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    return !doc.HasParseError() && doc.IsObject();
}

// The same check for a whole reader's document, read as it goes without building it as a tree
// (which would hold several times the text of a large profile).
bool IsJsonObjectText(const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
    // The parser alone would accept any JSON value, so the first character after blanks must open
    // an object: "[1]" stops here, and so does text that starts with a byte order mark.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '{') return false;
    // This handler accepts every event and keeps nothing, so only the parse result counts. Text
    // after the closing brace is a parse error too.
    rapidjson::BaseReaderHandler<> ignore;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
    return !reader.Parse<rapidjson::kParseValidateEncodingFlag>(input, ignore).IsError();
}

// A document's version as its entity tag, "7" with the quotes.
std::string Tag(int64_t version) { return "\"" + std::to_string(version) + "\""; }

// Takes the version with or without its quotes, so "7" and a bare 7 both give 7. A weak tag
// (W/"7"), a list or * holds other characters and gives none. Eighteen digits at most always fit
// an int64_t, so stoll cannot overflow.
std::optional<int64_t> VersionOfTag(std::string tag) {
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
        tag = tag.substr(1, tag.size() - 2);
    if (tag.empty() || tag.size() > 18 ||
        !std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoll(tag);
}

// Both values are joined in without escaping, so they must hold no quotes, backslashes or control
// characters.
std::string Credentials(const std::string& id, const std::string& secret) {
    return "{\"id\":\"" + id + "\",\"secret\":\"" + secret + "\"}";
}

}  // namespace

ReaderRoutes::ReaderRoutes(PgPool& pool, ServerMetrics& metrics, Options options)
    : pool_(pool),
      metrics_(metrics),
      options_(options),
      creations_("reader-creations", options.attemptsPerMinute),
      redemptions_("pairing-redemptions", options.attemptsPerMinute),
      codes_("pairing-codes", options.attemptsPerMinute) {}

// The slash is part of the test, so /v1/readers/ID belongs here and /v1/readersX does not.
bool ReaderRoutes::Owns(const std::string& path) {
    return path == PairingPath || path == ReadersPrefix ||
           path.rfind(std::string(ReadersPrefix) + "/", 0) == 0;
}

// The database's own message goes to the log only; the client gets a general sentence.
HttpResponse ReaderRoutes::DatabaseFailed(const std::exception& e) {
    metrics_.DatabaseError();
    Log::Error("A reader's document could not be reached: {0}", e.what());
    return HttpResponse::Error(503, "Readers' documents cannot be reached now");
}

HttpResponse ReaderRoutes::TooMany() {
    return HttpResponse::Error(429, "Too many requests; try again in a minute")
        .With("Retry-After", "60");
}

// Expects a path that Owns accepts: ReaderIdOf cuts off the prefix and its slash without checking
// that they are there.
HttpResponse ReaderRoutes::Handle(const HttpRequest& request) {
    HttpResponse response = [&] {
        if (request.path == PairingPath) return Redeem(request);
        if (request.path == ReadersPrefix) return Create(request);
        bool pairing = false;
        const std::string id = ReaderIdOf(request.path, pairing);
        if (id.empty()) return HttpResponse::Error(404, "Nothing here");
        return ForReader(request, id, pairing);
    }();
    // Set in one place so that errors carry it as well: the answers hold secrets, pairing codes
    // and private documents, which no cache should keep.
    response.With("Cache-Control", "no-store");
    return response;
}

HttpResponse ReaderRoutes::Create(const HttpRequest& request) {
    if (request.method != "POST") return HttpResponse::Error(405, "POST to make a reader");
    const std::string id = SecureRandom::Text(24);
    const std::string secret = SecureRandom::Text(40);
    try {
        auto db = pool_.Take();
        // Counted before the transaction opens, so an attempt still counts when making the reader
        // fails.
        if (!creations_.Allow(*db, request.clientAddress)) return TooMany();
        PgTransaction tx(*db);
        db->Exec("SELECT kavlo_reader_create($1, $2)", {id, Sha256Hex(secret)});
        tx.Commit();
    } catch (const PgError& e) {
        return DatabaseFailed(e);
    }
    return HttpResponse::Json(201, Credentials(id, secret));
}

// Splits at the first slash: "ID" gives ID, "ID/pairing" gives ID with `pairing` set, and
// "ID/other" or "ID/pairing/x" gives "". The form of the ID itself is not checked here but in
// ReaderRows::SecretMatches.
std::string ReaderRoutes::ReaderIdOf(const std::string& path, bool& pairing) {
    std::string rest = path.substr(std::string(ReadersPrefix).size() + 1);
    pairing = false;
    if (const size_t slash = rest.find('/'); slash != std::string::npos) {
        if (rest.substr(slash) != "/pairing") return "";
        rest.resize(slash);
        pairing = true;
    }
    return rest;
}

// None means the request may go on, which includes paths outside /v1/readers/, such as making a
// reader or redeeming a code, where no secret exists yet.
std::optional<HttpResponse> ReaderRoutes::Admit(const HttpRequest& request) {
    const std::string prefix = std::string(ReadersPrefix) + "/";
    if (!request.path.starts_with(prefix)) return std::nullopt;
    // Every path below /v1/readers/ID is the reader's own, whichever route serves it.
    const std::string rest = request.path.substr(prefix.size());
    const std::string id = rest.substr(0, rest.find('/'));
    try {
        auto db = pool_.Take();
        if (!ReaderRows::SecretMatches(*db, id, BearerOf(request)))
            return HttpResponse::Error(403, "Not this reader's document");
    } catch (const PgError& e) {
        return DatabaseFailed(e);
    }
    return std::nullopt;
}

HttpResponse ReaderRoutes::ForReader(const HttpRequest& request, const std::string& id,
                                     bool pairing) {
    const std::string secret = BearerOf(request);
    try {
        auto db = pool_.Take();
        // Needed even after Admit has passed the request: the check also opens the reader's rows
        // on the connection it runs on, and this one was taken from the pool anew.
        if (!ReaderRows::SecretMatches(*db, id, secret))
            return HttpResponse::Error(403, "Not this reader's document");

        if (pairing) {
            if (request.method != "POST") return HttpResponse::Error(405, "POST for a code");
            if (!codes_.Allow(*db, id)) return TooMany();
            // Eight characters out of 31 make about 853 billion codes. Should one already be in
            // the table, the primary key fails the insert instead of handing the other reader's
            // code over.
            const std::string code = SecureRandom::Text(CodeLength, CodeAlphabet);
            PgTransaction tx(*db);
            // Expired codes are cleared whenever a new one is made. The database's clock both sets
            // and judges the expiry, so the instances' clocks don't matter.
            db->Exec("DELETE FROM kavlo_pairing_codes WHERE expires < now()");
            db->Exec(
                "INSERT INTO kavlo_pairing_codes (code, reader_id, expires)"
                " VALUES ($1, $2, now() + make_interval(secs => $3::int))",
                {code, id, std::to_string(options_.pairingLifetime.count())});
            tx.Commit();
            return HttpResponse::Json(201, "{\"code\":\"" + code + "\",\"expiresInSeconds\":" +
                                               std::to_string(options_.pairingLifetime.count()) +
                                               "}");
        }
        if (request.method == "GET") {
            auto document = ReaderRows::Read(*db, id);
            // Tag "0" lets the first write be conditional as well: a PUT with If-Match "0"
            // succeeds only while nothing has been written.
            if (!document)
                return HttpResponse::Error(404, "No document written yet").With("ETag", Tag(0));
            return HttpResponse::Json(200, std::move(document->text))
                .With("ETag", Tag(document->version));
        }
        if (request.method == "PUT") {
            // The size is compared before the text is parsed; a body of exactly maxDocumentBytes
            // is still accepted.
            if (request.body.size() > options_.maxDocumentBytes)
                return HttpResponse::Error(413, "The document is too large");
            if (!IsJsonObjectText(request.body))
                return HttpResponse::Error(400, "The document is not a JSON object in UTF-8");
            // With If-Match the write goes through only over the version named; without it (an
            // older app) it replaces whatever is there.
            const std::string ifMatch = request.Header("if-match");
            // Always set by the time the 204 is built: Write returns a plain number, and a failed
            // conditional write leaves with 412.
            std::optional<int64_t> version;
            if (ifMatch.empty()) {
                version = ReaderRows::Write(*db, id, request.body);
            } else {
                const std::optional<int64_t> expected = VersionOfTag(ifMatch);
                if (!expected) return HttpResponse::Error(400, "If-Match names no version");
                // Compares and writes in one statement. The 412 then carries the version found by
                // a separate query, so the app must still read the document again before it
                // merges.
                version = ReaderRows::WriteIfVersion(*db, id, request.body, *expected);
                if (!version)
                    return HttpResponse::Error(412, "The document changed; read it and merge")
                        .With("ETag", Tag(ReaderRows::VersionOf(*db, id)));
            }
            // The new tag lets the app name this version in its next If-Match without a GET in
            // between.
            HttpResponse done;
            done.status = 204;
            return done.With("ETag", Tag(*version));
        }
        return HttpResponse::Error(405, "GET or PUT the reader's document");
    } catch (const PgError& e) {
        return DatabaseFailed(e);
    }
}

HttpResponse ReaderRoutes::Redeem(const HttpRequest& request) {
    if (request.method != "POST") return HttpResponse::Error(405, "POST a code here");
    rapidjson::Document doc;
    if (!IsJsonObject(request.body, doc) || !doc.HasMember("code") || !doc["code"].IsString())
        return HttpResponse::Error(400, "Send {\"code\": CODE}");
    std::string code = doc["code"].GetString();
    // Separators and case are the typist's choice: "abcd-2345" and "ABCD 2345" both become
    // "ABCD2345", the form in which codes are made.
    code.erase(std::remove_if(code.begin(), code.end(),
                              [](unsigned char c) { return std::isspace(c) || c == '-'; }),
               code.end());
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    try {
        auto db = pool_.Take();
        // Counted before the transaction, which a wrong code rolls back.
        if (!redemptions_.Allow(*db, request.clientAddress)) return TooMany();
        // A code serves once: it is removed as it is used, and an expired one is not taken. The
        // removal and the new secret stand or fall together, so a failure keeps the code.
        PgTransaction tx(*db);
        // The new device gets a secret of its own; the first device's stays valid.
        const std::string secret = SecureRandom::Text(40);
        auto rows = db->Exec("SELECT kavlo_pairing_redeem($1, $2)", {code, Sha256Hex(secret)});
        // Returning here leaves the transaction uncommitted, so the new secret's hash is not kept.
        if (rows.Count() == 0 || rows.IsNull(0, 0))
            return HttpResponse::Error(404, "The code is wrong or has expired");
        const std::string id(rows.Text(0, 0));
        // Committed before the answer is built, so a device never receives credentials that were
        // not stored.
        tx.Commit();
        return HttpResponse::Json(200, Credentials(id, secret));
    } catch (const PgError& e) {
        return DatabaseFailed(e);
    }
}

}  // namespace kavlo
