/*
 * Creates and resolves short links by asking a remote service over HTTP, while the base class
 * keeps the domain test, the job counting and the delivery of callbacks. The base calls the two
 * blocking overrides; each sends at most one request, reads the JSON body through the helpers
 * below and turns the answer into a result. Only the expected status together with a non-empty
 * field counts as success.
 */
#include "platform/links/ServiceLinkService.h"

#include <rapidjson/document.h>

#include "platform/links/LinkComponentsJson.h"
#include "platform/net/ServiceClient.h"
#include "platform/random/SecureRandom.h"

namespace kavlo {
namespace {

// A body that does not parse, a missing field and a field that is not a string all give "", so
// callers need only test for emptiness. The text is copied out because `doc` owns it and is gone
// on return.
std::string Member(const std::string& body, const char* name) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    if (doc.HasParseError() || !doc.IsObject()) return "";
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || !it->value.IsString()) return "";
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::vector<std::string> Warnings(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    std::vector<std::string> out;
    if (doc.HasParseError() || !doc.IsObject()) return out;
    auto it = doc.FindMember("warnings");
    if (it == doc.MemberEnd() || !it->value.IsArray()) return out;
    for (const auto& w : it->value.GetArray())
        if (w.IsString()) out.emplace_back(w.GetString(), w.GetStringLength());
    return out;
}

std::string Refusal(const ServiceResponse& response) {
    if (!response.Reached()) return "The link service cannot be reached: " + response.error;
    const std::string text = Member(response.body, "error");
    // The service's own "error" text is preferred; without one the body is quoted, cut at 200
    // bytes.
    return "The link service refused (" + std::to_string(response.status) +
           "): " + (text.empty() ? response.body.substr(0, 200) : text);
}

}  // namespace

ServiceLinkService::ServiceLinkService(std::unique_ptr<ServiceClient> client, DocumentStore& store,
                                       TaskSystem& tasks, std::string domain)
    : StoreLinkService(store, tasks, std::move(domain)), client_(std::move(client)) {}

// The wait in the base destructor would come too late: running jobs call the overrides, which use
// client_, and client_ is destroyed before the base destructor starts.
ServiceLinkService::~ServiceLinkService() { WaitForJobs(); }

ShortLinkResult ServiceLinkService::CreateShortLinkNow(const DynamicLinkComponents& components,
                                                       const DynamicLinkOptions& options) {
    ShortLinkResult result;
    const ServiceResponse response =
        client_->Send("POST", "/v1/links", LinkComponentsJson::Write(components, options));
    if (response.status == 201) {
        result.url = Member(response.body, "shortLink");
        result.warnings = Warnings(response.body);
        if (!result.url.empty()) return result;
    }
    // A 201 whose body has no usable "shortLink" ends here too.
    result.status = TaskStatus::Faulted;
    result.error = Refusal(response);
    return result;
}

StoreResult<std::string> ServiceLinkService::ResolveNow(const std::string& shortUrl) {
    StoreResult<std::string> result;
    result.status = TaskStatus::Faulted;
    // The + 1 skips the "/" that IsShortLink has checked. DOMAIN/abc?x=1 gives "abc" once the next
    // line has cut the query.
    std::string code = IsShortLink(shortUrl) ? shortUrl.substr(domain().size() + 1) : "";
    code = code.substr(0, code.find_first_of("?#"));
    // The code becomes part of the request path, so one with a character outside the set is
    // refused before anything is sent.
    if (code.empty() || code.find_first_not_of(SecureRandom::Alphanumeric) != std::string::npos) {
        result.error = {StoreErrorCode::InvalidPath,
                        "Not a short link of " + domain() + ": " + shortUrl};
        return result;
    }
    const ServiceResponse response = client_->Send("GET", "/v1/links/" + code);
    if (response.status == 200) {
        result.value = Member(response.body, "link");
        if (!result.value.empty()) {
            result.status = TaskStatus::Completed;
            return result;
        }
    }
    // 404 is the one status with a code of its own; a 200 without a "link" is also reported from
    // here.
    result.error = {response.status == 404 ? StoreErrorCode::NotFound
                    : response.Reached()   ? StoreErrorCode::Backend
                                           : StoreErrorCode::Unavailable,
                    response.status == 404 ? "Unknown short link " + shortUrl : Refusal(response)};
    return result;
}

}  // namespace kavlo
