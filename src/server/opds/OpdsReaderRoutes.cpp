/*
 * Answers the requests that concern one reader: the shelf, the position in an episode, and the
 * management of that reader's catalogue credentials. Handle picks the route and settles who is
 * asking: credential paths take the profile's Bearer secret, the authentication document takes
 * nothing, and the rest take a Basic credential. The connection that checked the credential is
 * passed on to Shelf and Progression, because the check is what opens the reader's rows on it.
 * Stories and episodes are looked up in the catalogue's latest snapshot, while positions come from
 * the reader's stored document and a table of what devices last sent.
 */
#include "server/opds/OpdsReaderRoutes.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <ctime>

#include "platform/log/Log.h"
#include "server/PgPool.h"
#include "server/ReaderPageProgress.h"
#include "server/ReaderRows.h"
#include "server/ServerMetrics.h"
#include "server/kosync/EpisodeIndex.h"
#include "server/opds/Opds2Feeds.h"
#include "server/opds/OpdsCredentials.h"
#include "server/opds/OpdsRoutes.h"

namespace kavlo {
namespace {

constexpr std::string_view ShelfPath = "/opds/v2/shelf";
constexpr std::string_view ReadersPrefix = "/v1/readers/";
constexpr std::string_view CredentialsPart = "/opds-credentials";
constexpr const char* KavloDeviceId = "urn:kavlo:reader-profile";

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along, so a value with a NUL byte inside is written whole.
void Text(JsonWriter& w, const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

std::string Rfc3339(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// "ID/opds-credentials[/LOGIN]" after /v1/readers/: the reader id and the login ("" for none);
// none when the path is not one of these.
std::optional<std::pair<std::string, std::string>> CredentialsPath(const std::string& path) {
    // "/v1/readers/r7/opds-credentials/kv-abc" gives "r7" and "kv-abc", and without the last part
    // the login is "". A trailing slash with no login after it, an empty reader id or a further
    // slash gives none.
    if (!path.starts_with(ReadersPrefix)) return std::nullopt;
    const std::string rest = path.substr(ReadersPrefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    const std::string after = rest.substr(slash);
    if (after == CredentialsPart) return std::pair{rest.substr(0, slash), std::string()};
    const std::string withLogin = std::string(CredentialsPart) + "/";
    if (after.starts_with(withLogin) && after.size() > withLogin.size() &&
        after.find('/', withLogin.size()) == std::string::npos)
        return std::pair{rest.substr(0, slash), after.substr(withLogin.size())};
    return std::nullopt;
}

// "STORY/EPISODE" after the progression prefix.
std::optional<std::pair<std::string, std::string>> EpisodePath(const std::string& path) {
    // The path must already start with the prefix, since substr throws on a shorter one; Owns
    // admits no other path that gets this far in Handle. "s1/e3" gives "s1" and "e3"; an empty
    // half or a third segment gives none.
    const std::string rest =
        path.substr(std::string_view(OpdsReaderRoutes::ProgressionPrefix).size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= rest.size() ||
        rest.find('/', slash + 1) != std::string::npos)
        return std::nullopt;
    return std::pair{rest.substr(0, slash), rest.substr(slash + 1)};
}

// The page a progression names: "#page=N" among its references (from 1), else its fraction.
std::optional<int> PageOf(const rapidjson::Document& doc, int pages) {
    // `doc` must be an object, which Progression checks first. The first string starting with
    // "#page=" decides alone: with 20 pages "#page=5" gives 4, counted from 0, while "#page=21" or
    // "#page=5x" gives none rather than falling back to the fraction.
    auto references = doc.FindMember("references");
    if (references != doc.MemberEnd() && references->value.IsArray())
        for (const auto& reference : references->value.GetArray()) {
            if (!reference.IsString()) continue;
            const std::string text = reference.GetString();
            if (!text.starts_with("#page=")) continue;
            try {
                // stoi stops at the first character that is not a digit, so `used` is compared
                // with the full length to refuse trailing text. Its exceptions for no number or
                // one too large for an int end in the same refusal.
                size_t used = 0;
                const int page = std::stoi(text.substr(6), &used);
                if (used == text.size() - 6 && page >= 1 && page <= pages) return page - 1;
            } catch (const std::exception&) {
            }
            return std::nullopt;
        }
    auto progression = doc.FindMember("progression");
    if (progression == doc.MemberEnd() || !progression->value.IsNumber()) return std::nullopt;
    const double fraction = progression->value.GetDouble();
    if (fraction < 0 || fraction > 1) return std::nullopt;
    return ReaderPageProgress::PageOfFraction(fraction, pages);
}

}  // namespace

// The pool, metrics, catalogue and episode index are kept by reference and must outlive this
// object.
OpdsReaderRoutes::OpdsReaderRoutes(PgPool& pool, ServerMetrics& metrics, OpdsRoutes& catalogue,
                                   EpisodeIndex& episodes, std::string title)
    : pool_(pool),
      metrics_(metrics),
      catalogue_(catalogue),
      episodes_(episodes),
      title_(std::move(title)) {}

// The paths under /opds also satisfy OpdsRoutes::Owns, whose handler has no feed for them and
// answers 404, so this test has to be asked before that one. Of the paths under /v1/readers/ only
// the credential ones are claimed.
bool OpdsReaderRoutes::Owns(const std::string& path) {
    return path == AuthDocumentPath || path == ShelfPath || path.starts_with(ProgressionPrefix) ||
           CredentialsPath(path).has_value();
}

// The same text is the body of the document's own address and of each 401, so an app learns how to
// sign in from either. The writer streams its output, so each Start call needs its End in the
// right order.
std::string OpdsReaderRoutes::AuthDocument() const {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    Text(w, "id", "urn:kavlo:opds:authentication");
    Text(w, "title", title_);
    Text(w, "description",
         "Sign in with a catalogue login and password made on your Kavlo profile screen");
    w.Key("links");
    w.StartArray();
    w.StartObject();
    Text(w, "rel", "self");
    Text(w, "href", AuthDocumentPath);
    Text(w, "type", AuthType);
    w.EndObject();
    w.EndArray();
    w.Key("authentication");
    w.StartArray();
    w.StartObject();
    Text(w, "type", "http://opds-spec.org/auth/basic");
    w.Key("labels");
    w.StartObject();
    Text(w, "login", "Login");
    Text(w, "password", "Password");
    w.EndObject();
    w.EndObject();
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

HttpResponse OpdsReaderRoutes::Unauthorized() const {
    HttpResponse response = HttpResponse::Json(401, AuthDocument());
    // Replaces the plain JSON type, so that an app recognises the body as an authentication
    // document.
    response.contentType = AuthType;
    response.With("WWW-Authenticate", "Basic realm=\"" + title_ + "\", charset=\"UTF-8\"")
        .With("Link", std::string("<") + AuthDocumentPath +
                          ">; rel=\"http://opds-spec.org/auth/document\"; type=\"" + AuthType +
                          "\"");
    return response;
}

HttpResponse OpdsReaderRoutes::Handle(const HttpRequest& request) {
    HttpResponse response = [&] {
        try {
            // Credential paths come first because they are authorised by the profile's Bearer
            // secret; further down they would be refused for having no Basic login.
            if (auto credentials = CredentialsPath(request.path))
                return Credentials(request, credentials->first, credentials->second);
            const bool read = request.method == "GET" || request.method == "HEAD";
            // Answered before a credential is read or a connection taken, so an app that cannot
            // sign in yet can fetch it, even while the database is down.
            if (request.path == AuthDocumentPath) {
                if (!read) return HttpResponse::Error(405, "GET only");
                HttpResponse document = HttpResponse::Json(200, AuthDocument());
                document.contentType = AuthType;
                return document;
            }
            auto login = OpdsCredentials::FromBasic(request.Header("authorization"));
            auto db = pool_.Take();
            std::optional<std::string> readerId;
            if (login) readerId = OpdsCredentials::ReaderOf(*db, login->first, login->second);
            // A missing header, an unreadable one and a wrong or revoked credential all get the
            // same 401. It comes before the path is examined, so a malformed progression path
            // shows its 404 only to a signed-in reader.
            if (!readerId) return Unauthorized();
            if (request.path == ShelfPath) {
                if (!read) return HttpResponse::Error(405, "GET only");
                return Shelf(*db, *readerId);
            }
            auto episode = EpisodePath(request.path);
            if (!episode) return HttpResponse::Error(404, "Nothing here");
            return Progression(*db, request, *readerId, episode->first, episode->second);
        } catch (const PgError& e) {
            metrics_.DatabaseError();
            Log::Error("A reader's catalogue answer could not be made: {0}", e.what());
            return HttpResponse::Error(503, "The service cannot reach its database now");
        }
    }();
    // Set here, outside the lambda, so that errors and the 503 carry it too: these answers belong
    // to one reader and a shared cache must not keep them.
    response.With("Cache-Control", "no-store");
    return response;
}

HttpResponse OpdsReaderRoutes::Shelf(PgConnection& db, const std::string& readerId) {
    // The local keeps the snapshot alive while `feeds` holds a reference to it.
    auto snapshot = catalogue_.Snapshots().Latest().snapshot;
    std::vector<std::string> ids;
    // The ids keep the order of the stored document, which ShelfFeed expects to be most recently
    // read first. No document, broken JSON or a missing "stories" list gives an empty shelf rather
    // than an error, and entries without a string id are skipped.
    if (auto document = ReaderRows::Read(db, readerId)) {
        rapidjson::Document doc;
        doc.Parse(document->text.c_str());
        if (doc.IsObject() && doc.HasMember("stories") && doc["stories"].IsArray())
            for (const auto& story : doc["stories"].GetArray())
                if (story.IsObject() && story.HasMember("id") && story["id"].IsString())
                    ids.emplace_back(story["id"].GetString());
    }
    Opds2Feeds feeds(*snapshot, catalogue_.Files(), title_, catalogue_.FeedLinks());
    HttpResponse response = HttpResponse::Json(200, feeds.ShelfFeed(ids));
    response.contentType = Opds2Feeds::FeedType;
    return response;
}

HttpResponse OpdsReaderRoutes::Progression(PgConnection& db, const HttpRequest& request,
                                           const std::string& readerId, const std::string& storyId,
                                           const std::string& episodeId) {
    // Only episodes in the current snapshot have a progression, so a position stored for one that
    // has left the catalogue gets 404 as well.
    auto snapshot = catalogue_.Snapshots().Latest().snapshot;
    const auto* story = snapshot->Find(storyId);
    const bool known = story && std::any_of(story->episodes.begin(), story->episodes.end(),
                                            [&](const auto& e) { return e.id == episodeId; });
    if (!known) return HttpResponse::Error(404, "No such episode in the catalogue");

    if (request.method == "PUT") {
        rapidjson::Document doc;
        // Full precision matters because the fraction is turned into a page, and a rounding error
        // near a boundary could land on the neighbouring one.
        doc.Parse<rapidjson::kParseFullPrecisionFlag>(request.body.data(), request.body.size());
        // RapidJSON asserts on a missing member or a wrong type, so each level is tested before
        // the next is read.
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("device") ||
            !doc["device"].IsObject() || !doc["device"].HasMember("id") ||
            !doc["device"]["id"].IsString() || !doc["device"].HasMember("name") ||
            !doc["device"]["name"].IsString())
            return HttpResponse::Error(400, "A progression with a device's id and name");
        // The page count comes from the episode index, or else from what the reader's own document
        // recorded. Without either, a fraction cannot be turned into a page nor "#page=N" checked
        // against a limit, hence the 409.
        int pages = 0;
        if (auto indexed = episodes_.FindEpisode(storyId, episodeId)) pages = indexed->pageCount;
        if (pages <= 0)
            if (auto document = ReaderRows::Read(db, readerId))
                if (auto page = ReaderPageProgress::Find(document->text, storyId, episodeId))
                    pages = page->totalPages;
        if (pages <= 0) return HttpResponse::Error(409, "The episode's page count is not known");
        const auto page = PageOf(doc, pages);
        if (!page) return HttpResponse::Error(400, "progression 0 to 1, or #page=N within");
        // Two records are written: the reader's furthest page, which only rises, and the page this
        // device sent, which replaces the previous device's row. With the reader on page 12 and a
        // device sending "#page=5", the first stays 12 and the second becomes 4.
        ReaderRows::RaisePage(db, readerId, storyId, episodeId, *page, pages);
        db.Exec(
            "INSERT INTO kavlo_opds_progress (reader_id, story_id, episode_id, page, device_id,"
            " device_name, modified) VALUES ($1, $2, $3, $4::int, $5, $6, now())"
            " ON CONFLICT (reader_id, story_id, episode_id) DO UPDATE SET page = EXCLUDED.page,"
            " device_id = EXCLUDED.device_id, device_name = EXCLUDED.device_name,"
            " modified = EXCLUDED.modified",
            {readerId, storyId, episodeId, std::to_string(*page), doc["device"]["id"].GetString(),
             doc["device"]["name"].GetString()});
    } else if (request.method != "GET" && request.method != "HEAD") {
        return HttpResponse::Error(405, "GET or PUT a progression");
    }

    // A PUT continues here and is answered like a GET. The document is read again after the write,
    // so the answer shows the position that now stands, which may be further than the one sent.
    auto document = ReaderRows::Read(db, readerId);
    auto page =
        document ? ReaderPageProgress::Find(document->text, storyId, episodeId) : std::nullopt;
    if (!page || page->totalPages <= 0) return HttpResponse::Error(404, "No progression yet");
    // The device that last sent this very page, or the reader's profile itself.
    std::string deviceId = KavloDeviceId, deviceName = "Kavlo";
    // `document` is set here, since `page` could only have been found in it.
    int64_t modified = document->updatedSeconds;
    auto last = db.Exec(
        "SELECT page, device_id, device_name, extract(epoch FROM modified)::bigint"
        " FROM kavlo_opds_progress WHERE reader_id = $1 AND story_id = $2 AND episode_id = $3",
        {readerId, storyId, episodeId});
    // The device is named only if its page is the one being reported. In the case above 12 differs
    // from 4, so the answer names the Kavlo profile and the document's own time.
    if (last.Count() == 1 && std::to_string(page->page) == last.Text(0, 0)) {
        deviceId = last.Text(0, 1);
        deviceName = last.Text(0, 2);
        modified = std::stoll(std::string(last.Text(0, 3)));
    }
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    Text(w, "modified", Rfc3339(modified));
    w.Key("device");
    w.StartObject();
    Text(w, "id", deviceId);
    Text(w, "name", deviceName);
    w.EndObject();
    w.Key("progression");
    w.Double(ReaderPageProgress::FractionOfPage(page->page, page->totalPages));
    w.Key("references");
    w.StartArray();
    // Pages are stored from 0 and written from 1, the reverse of PageOf: page 4 goes out as
    // "#page=5".
    const std::string reference = "#page=" + std::to_string(page->page + 1);
    w.String(reference.c_str());
    w.EndArray();
    w.EndObject();
    HttpResponse response =
        HttpResponse::Json(200, std::string(buffer.GetString(), buffer.GetSize()));
    response.contentType = ProgressionType;
    return response;
}

HttpResponse OpdsReaderRoutes::Credentials(const HttpRequest& request, const std::string& readerId,
                                           const std::string& login) {
    const std::string header = request.Header("authorization");
    const std::string secret = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : "";
    auto db = pool_.Take();
    // Checked before the method or the login is looked at, so a caller without the reader's secret
    // gets 403 whatever they ask for.
    if (!ReaderRows::SecretMatches(*db, readerId, secret))
        return HttpResponse::Error(403, "Not this reader's credentials");
    // A login in the path means one credential, which can only be revoked; without one the path
    // means the whole list, which can be read or added to.
    if (!login.empty()) {
        if (request.method != "DELETE") return HttpResponse::Error(405, "DELETE to revoke");
        if (!OpdsCredentials::Revoke(*db, readerId, login))
            return HttpResponse::Error(404, "No such credential");
        HttpResponse done;
        done.status = 204;
        return done;
    }
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    if (request.method == "GET") {
        w.StartObject();
        w.Key("credentials");
        w.StartArray();
        for (const auto& device : OpdsCredentials::List(*db, readerId)) {
            w.StartObject();
            Text(w, "login", device.login);
            Text(w, "device", device.device);
            Text(w, "created", device.created);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        return HttpResponse::Json(200, std::string(buffer.GetString(), buffer.GetSize()));
    }
    if (request.method != "POST") return HttpResponse::Error(405, "GET or POST");
    rapidjson::Document doc;
    // The limit counts UTF-8 bytes, not characters, so a name with accented letters reaches it
    // sooner.
    doc.Parse(request.body.data(), request.body.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("device") ||
        !doc["device"].IsString() || doc["device"].GetStringLength() == 0 ||
        doc["device"].GetStringLength() > 100)
        return HttpResponse::Error(400, "Send {\"device\": NAME} (1 to 100 bytes)");
    const std::string device = doc["device"].GetString();
    // This answer is the only one to carry the password, as the table keeps just its hash. An app
    // that loses it needs a new credential.
    const auto made = OpdsCredentials::Create(*db, readerId, device);
    w.StartObject();
    Text(w, "login", made.login);
    Text(w, "password", made.password);
    Text(w, "device", device);
    w.EndObject();
    return HttpResponse::Json(201, std::string(buffer.GetString(), buffer.GetSize()));
}

}  // namespace kavlo
