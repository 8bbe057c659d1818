/*
 * Answers the short-link API and the landing pages, turning store results into HTTP statuses.
 * Handle picks Create, Resolve or Landing by path and method. The first two go through the link
 * service, which uses LinkRows as its document store, while Landing reads the row itself because
 * the page needs the whole document. Database failures become 503 and are counted in the metrics;
 * refused input and unknown codes become 4xx answers.
 */
#include "server/LinkRoutes.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/links/LinkComponentsJson.h"
#include "platform/links/StoreLinkService.h"
#include "platform/random/SecureRandom.h"
#include "platform/tasks/TaskSystem.h"
#include "server/ServerMetrics.h"

namespace kavlo {
namespace {

constexpr std::string_view ApiPrefix = "/v1/links";
constexpr size_t LongestCode = 64;

// Accepts 1 to 64 characters of the alphabet. A slash is not among them, so "links/" + code stays
// a path of two parts.
bool IsCode(std::string_view code) {
    return !code.empty() && code.size() <= LongestCode &&
           code.find_first_not_of(SecureRandom::Alphanumeric) == std::string_view::npos;
}

// The writer adds the surrounding quotes and the JSON escapes. The length is passed explicitly, so
// a zero byte in the text does not cut it short.
std::string Quoted(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

// Members are initialized in the order the class declares them, whatever the order here: options_,
// rows_ and tasks_ must stay declared before links_, which uses all three. Destruction runs in
// reverse, so the link service goes first.
LinkRoutes::LinkRoutes(PgPool& pool, ServerMetrics& metrics, Options options)
    : metrics_(metrics),
      options_(std::move(options)),
      rows_(pool),
      limiter_(options_.creationsPerMinute),
      tasks_(std::make_unique<TaskSystem>(1)),
      links_(std::make_unique<StoreLinkService>(rows_, *tasks_, options_.domain)) {}

// Defined here because the unique_ptr members need the complete types of TaskSystem and
// StoreLinkService to delete them.
LinkRoutes::~LinkRoutes() = default;

// The added slash keeps other names out: "/v1/links/Ab3" matches, "/v1/linksAb3" does not.
bool LinkRoutes::OwnsApi(const std::string& path) {
    return path == ApiPrefix || path.rfind(std::string(ApiPrefix) + "/", 0) == 0;
}

bool LinkRoutes::IsLandingPath(const std::string& path) {
    return path.size() > 1 && path[0] == '/' && IsCode(std::string_view(path).substr(1));
}

HttpResponse LinkRoutes::Handle(const HttpRequest& request) {
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (request.path == ApiPrefix) {
        if (request.method != "POST")
            return HttpResponse::Error(405, "POST a link's components here");
        return Create(request);
    }
    if (OwnsApi(request.path)) {
        if (!read) return HttpResponse::Error(403, "Short links are never changed");
        // Skips the 9 characters of the prefix and the slash. "/v1/links/" leaves an empty code,
        // which IsCode turns into a 404.
        const std::string code = request.path.substr(ApiPrefix.size() + 1);
        if (!IsCode(code)) return HttpResponse::Error(404, "No such short link");
        return Resolve(code);
    }
    if (!read) return HttpResponse::Error(405, "GET only");
    return Landing(request.path.substr(1));
}

HttpResponse LinkRoutes::Create(const HttpRequest& request) {
    // Asked before the body is parsed, so malformed requests go through the limiter too.
    if (!limiter_.Allow(request.clientAddress))
        return HttpResponse::Error(429, "Too many short links from this address; try again later")
            .With("Retry-After", "60");
    DynamicLinkComponents components;
    DynamicLinkOptions options;
    try {
        LinkComponentsJson::Read(request.body, components, options);
    } catch (const std::invalid_argument& e) {
        return HttpResponse::Error(400, e.what());
    }
    // The service's result does not say whether the database or the components were at fault, so
    // the thread's failure count is compared around the call: 3 then 4 means 503, 3 then 3 means
    // 400. This holds only while the service calls the store on this same thread.
    const int failuresBefore = LinkRows::DatabaseFailuresOnThisThread();
    ShortLinkResult result = links_->CreateShortLinkNow(components, options);
    if (result.status != TaskStatus::Completed) {
        if (LinkRows::DatabaseFailuresOnThisThread() != failuresBefore) {
            metrics_.DatabaseError();
            return HttpResponse::Error(503, "Short links cannot be made now");
        }
        return HttpResponse::Error(400, result.error);
    }
    std::string body = "{\"shortLink\":" + Quoted(result.url) + ",\"warnings\":[";
    for (size_t i = 0; i < result.warnings.size(); ++i)
        body += (i ? "," : "") + Quoted(result.warnings[i]);
    body += "]}";
    return HttpResponse::Json(201, std::move(body)).With("Cache-Control", "no-store");
}

HttpResponse LinkRoutes::Resolve(const std::string& code) {
    auto deepLink = links_->ResolveNow(options_.domain + "/" + code);
    // A day of caching fits because a link does not change once made.
    if (deepLink.Ok())
        return HttpResponse::Json(200, "{\"link\":" + Quoted(deepLink.value) + "}")
            .With("Cache-Control", "public, max-age=86400");
    if (deepLink.error.code == StoreErrorCode::NotFound ||
        deepLink.error.code == StoreErrorCode::InvalidPath)
        return HttpResponse::Error(404, "No such short link");
    metrics_.DatabaseError();
    return HttpResponse::Error(503, "Short links cannot be resolved now");
}

// Cache times follow how soon an answer may change: a failure is not stored, a missing code is
// kept for a minute because it may yet be created, and a found page for an hour.
HttpResponse LinkRoutes::Landing(const std::string& code) {
    auto doc = rows_.Get("links/" + code);
    HttpResponse page;
    page.contentType = "text/html; charset=utf-8";
    if (!doc.Ok()) {
        metrics_.DatabaseError();
        page.status = 503;
        page.body = LandingPage::NotFound();
        return page.With("Cache-Control", "no-store");
    }
    if (!doc.value.exists) {
        page.status = 404;
        page.body = LandingPage::NotFound();
        return page.With("Cache-Control", "public, max-age=60");
    }
    page.body = LandingPage::Render(doc.value.fields, code, options_.domain + "/" + code,
                                    options_.appScheme, options_.stores);
    return page.With("Cache-Control", "public, max-age=3600");
}

}  // namespace kavlo
