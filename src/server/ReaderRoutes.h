#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "server/HttpExchange.h"
#include "server/SharedRateLimiter.h"

namespace kavlo {

class PgPool;
class ServerMetrics;

// Readers' own documents (the reader profile as each device merges it) and the pairing codes
// that make a second device the same reader:
//   POST /v1/readers                 -> 201 {"id": ID, "secret": SECRET}: a new reader
//   GET  /v1/readers/ID              -> 200 the document last written, 404 when none yet
//   PUT  /v1/readers/ID   {document} -> 204
//   POST /v1/readers/ID/pairing      -> 201 {"code": CODE, "expiresInSeconds": N}
//   POST /v1/pairing      {"code": CODE} -> 200 {"id": ID, "secret": SECRET}; 404 for a wrong,
//                                    used or expired code (a code serves once)
// Every request on /v1/readers/ID carries "Authorization: Bearer SECRET"; a missing or wrong
// secret, or one of another reader, gets 403 whatever the reader id. Each device has a secret of
// its own (a redeemed code makes one), and the service keeps only their hashes. Creating readers
// and redeeming codes are limited per client address, making codes per reader (attemptsPerMinute
// each, counted in the database so every instance counts the same attempts; 429 past it).
class ReaderRoutes {
  public:
    struct Options {
        std::chrono::seconds pairingLifetime{600};
        int attemptsPerMinute = 20;
        size_t maxDocumentBytes = 32u << 20;  // a profile of 10,000 stories is about 18 MB
    };

    ReaderRoutes(PgPool& pool, ServerMetrics& metrics, Options options);

    static bool Owns(const std::string& path);
    HttpResponse Handle(const HttpRequest& request);
    // Before a body is read: a request for any path below /v1/readers/ID must carry that
    // reader's secret, or it is refused (403) unread.
    std::optional<HttpResponse> Admit(const HttpRequest& request);

    // The pairing code alphabet: no 0/O, 1/I/L, so a code read aloud or typed comes through.
    static constexpr const char* CodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    static constexpr size_t CodeLength = 8;

  private:
    HttpResponse Create(const HttpRequest& request);
    HttpResponse Redeem(const HttpRequest& request);
    HttpResponse ForReader(const HttpRequest& request, const std::string& id, bool pairing);
    HttpResponse DatabaseFailed(const std::exception& e);
    static HttpResponse TooMany();
    // The ID of /v1/readers/ID[/pairing], "" for any other path below /v1/readers/.
    static std::string ReaderIdOf(const std::string& path, bool& pairing);

    PgPool& pool_;
    ServerMetrics& metrics_;
    const Options options_;
    // Counted in the database, across instances: readers made and codes redeemed per client
    // address, codes made per reader.
    SharedRateLimiter creations_, redemptions_, codes_;
};

}  // namespace kavlo
