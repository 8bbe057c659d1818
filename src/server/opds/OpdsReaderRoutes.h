#pragma once

#include <string>

#include "server/HttpExchange.h"

namespace kavlo {

class PgPool;
class ServerMetrics;
class OpdsRoutes;
class EpisodeIndex;
class PgConnection;

// What the open catalogue shows one reader, behind Authentication for OPDS (HTTP Basic with a
// credential the reader made for that device):
//   GET /opds/auth.json                         the authentication document (no credentials)
//   GET /opds/v2/shelf                          the reader's stories, most recently read first
//   GET /opds/v2/progression/STORY/EPISODE      the reader's position there (OPDS Progression),
//                                               404 when the reader has none
//   PUT /opds/v2/progression/STORY/EPISODE      a position from the device: it raises the
//                                               reader's furthest page, never lowers it
// A request without a valid credential gets 401 with WWW-Authenticate: Basic, the document's
// Link and the document itself. And for the reader's own profile (its device secret as
// "Authorization: Bearer"):
//   POST   /v1/readers/ID/opds-credentials {"device": NAME}  201 {"login","password","device"}
//   GET    /v1/readers/ID/opds-credentials                   200 {"credentials":[{"login",
//                                                            "device","created"}]}
//   DELETE /v1/readers/ID/opds-credentials/LOGIN             204; 404 when there is none
class OpdsReaderRoutes {
  public:
    static constexpr const char* AuthDocumentPath = "/opds/auth.json";
    static constexpr const char* AuthType = "application/opds-authentication+json";
    static constexpr const char* ProgressionPrefix = "/opds/v2/progression/";
    static constexpr const char* ProgressionType = "application/opds-progression+json";

    OpdsReaderRoutes(PgPool& pool, ServerMetrics& metrics, OpdsRoutes& catalogue,
                     EpisodeIndex& episodes, std::string title);

    static bool Owns(const std::string& path);
    HttpResponse Handle(const HttpRequest& request);
    std::string AuthDocument() const;

  private:
    HttpResponse Unauthorized() const;
    HttpResponse Shelf(PgConnection& db, const std::string& readerId);
    HttpResponse Progression(PgConnection& db, const HttpRequest& request,
                             const std::string& readerId, const std::string& storyId,
                             const std::string& episodeId);
    HttpResponse Credentials(const HttpRequest& request, const std::string& readerId,
                             const std::string& login);

    PgPool& pool_;
    ServerMetrics& metrics_;
    OpdsRoutes& catalogue_;
    EpisodeIndex& episodes_;
    const std::string title_;
};

}  // namespace kavlo
