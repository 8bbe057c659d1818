#pragma once

#include <memory>
#include <string>

#include "server/HttpExchange.h"
#include "server/SharedRateLimiter.h"
#include "server/kosync/KosyncAccounts.h"
#include "server/kosync/KosyncReaderBridge.h"

namespace kavlo {

class PgPool;
class ServerMetrics;
class EpisodeIndex;

// KOReader's progress sync protocol, under /kosync:
//   POST /kosync/users/create  {"username","password"}  201 {"username"}; 402 when taken
//   GET  /kosync/users/auth                              200 {"authorized":"OK"} or 401
//   PUT  /kosync/syncs/progress {"document","progress","percentage","device","device_id"}
//                                                        200 {"document","timestamp"}
//   GET  /kosync/syncs/progress/DOCUMENT                 200 the position, or {} when none
//   GET  /kosync/healthcheck                             200 {"state":"OK"}
// The client names itself with x-auth-user and x-auth-key ("password" on create is that same
// key). Answers are application/json whatever Accept asks (the client asks for
// application/vnd.koreader.v1+json). Errors are {"code": N, "message": text}: 2001 with 401 for
// a missing or wrong key and for nothing else; 2002 with 402 for a name taken; 2003 with 400
// for a request that does not read; 2004 with 400 for a position without a document; 2005 with
// 403 while registration is off; 2006 with 429 when an address registers more than
// registrationsPerMinute times in a minute of the clock (counted in the database, so across every
// instance); 2000 with 503 while the database is away (the only answer worth retrying).
// And for a Kavlo reader's own account (its device secret as "Authorization: Bearer"):
//   PUT    /v1/readers/ID/kosync {"username","key"}  200 {"username"}; 409 when the name is taken
//   GET    /v1/readers/ID/kosync                     200 {"username"}, 404 when none
//   DELETE /v1/readers/ID/kosync                     204
class KosyncRoutes {
  public:
    struct Options {
        bool registration = true;
        int registrationsPerMinute = 10;
        int keyHashIterations = 60000;
    };

    KosyncRoutes(PgPool& pool, ServerMetrics& metrics, EpisodeIndex& episodes, Options options);

    static bool Owns(const std::string& path);
    HttpResponse Handle(const HttpRequest& request);

  private:
    HttpResponse Protocol(const HttpRequest& request, const std::string& rest);
    HttpResponse Create(const HttpRequest& request);
    HttpResponse Push(const HttpRequest& request);
    HttpResponse Pull(const HttpRequest& request, const std::string& document);
    HttpResponse CheckAuth(const HttpRequest& request);
    HttpResponse ForReader(const HttpRequest& request, const std::string& readerId);

    PgPool& pool_;
    ServerMetrics& metrics_;
    KosyncReaderBridge bridge_;
    const Options options_;
    KosyncAccounts accounts_;
    SharedRateLimiter registrations_;
};

}  // namespace kavlo
