/*
 * Reads, writes and searches documents through an HTTP service, and can show what was read before
 * when that service is away. Get, List and Query check their input, build a target and go through
 * Fetch, which keeps each good answer in kept_ under that target and falls back on it during an
 * outage; the callers then decode the body. Writes and searches call the client directly and have
 * no such fallback. Fetch and CheckAvailable share offline_, so that an outage is logged when it
 * begins and not on every request.
 */
#include "platform/docstore/ServiceDocumentStore.h"

#include <algorithm>

#include "platform/docstore/DocumentIndexKey.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/QueryRequest.h"
#include "platform/docstore/TypedJson.h"
#include "platform/docstore/WireDocuments.h"
#include "platform/log/Log.h"
#include "platform/net/ServiceClient.h"
#include "platform/net/UrlCoding.h"

namespace kavlo {
namespace {

template <typename T>
StoreResult<T> FaultOf(const StoreError& error) {
    return StoreResult<T>::Fault(error.code, error.message);
}

// Finds the text to show for a refused request: the "error" entry of the body when it is a map
// holding one as text. Other bodies, including those that cannot be parsed, give their first 200
// bytes.
std::string ServiceText(const std::string& body) {
    try {
        const Value value = TypedJson::ParseValue(body);
        if (value.IsMap() && value.AsMap().ContainsKey("error") &&
            value.AsMap().At("error").IsText())
            return value.AsMap().At("error").AsText();
    } catch (const ConversionError&) {
    }
    return body.substr(0, 200);
}

}  // namespace

ServiceDocumentStore::ServiceDocumentStore(std::unique_ptr<ServiceClient> client,
                                           std::filesystem::path keptFolder)
    : client_(std::move(client)), kept_(std::move(keptFolder)) {}

ServiceDocumentStore::~ServiceDocumentStore() = default;

// Ends in one of three ways, told apart by `status`: 200 with a body, 404 for a document that is
// not there, or an error with the status left unset, which the callers see as 0. A body from the
// kept copy also comes with 200, so callers cannot tell it from a fresh one.
ServiceDocumentStore::Fetched ServiceDocumentStore::Fetch(const std::string& target) {
    Fetched fetched;
    const auto kept = kept_.Find(target);
    std::vector<std::string> headers;
    // Lets the service answer 304 without a body when the kept copy is still current. A copy
    // without an etag is fetched in full again.
    if (kept && !kept->etag.empty()) headers.push_back("If-None-Match: " + kept->etag);
    ServiceResponse response = client_->Send("GET", target, "", headers);
    if (!response.Reached() || response.status >= 500) {
        const std::string why = response.Reached()
                                    ? "the service answered " + std::to_string(response.status)
                                    : response.error;
        if (kept) {
            // exchange returns the former value, so only the request that changes the flag writes
            // to the log: three failed reads in a row give one line. Without a kept copy the flag
            // stays as it is and the caller gets an error instead.
            if (!offline_.exchange(true))
                Log::Info(
                    "The catalogue service cannot be reached: showing the catalogue kept "
                    "from the last visit ({0})",
                    why);
            fetched.status = 200;
            fetched.body = kept->body;
            return fetched;
        }
        fetched.error = {
            StoreErrorCode::Unavailable,
            "The catalogue service at " + client_->baseUrl() + " cannot be reached: " + why};
        return fetched;
    }
    if (offline_.exchange(false)) Log::Info("The catalogue service is reachable again");
    // A 304 is usable only with a kept body to go with it; without one it falls through to the
    // refusal at the end.
    if (response.status == 304 && kept) {
        fetched.status = 200;
        fetched.body = kept->body;
    } else if (response.status == 200) {
        // Has to come before the body is moved into `fetched`, or an empty text could be kept.
        kept_.Keep(target, {response.etag, response.body});
        fetched.status = 200;
        fetched.body = std::move(response.body);
    } else if (response.status == 404 && target.rfind("/v1/documents/", 0) == 0) {
        // Without this, a document that is gone from the service would come back from the kept
        // copy at the next outage. Only document targets get here; a 404 for a collection is
        // treated as a refusal.
        kept_.Forget(target);
        fetched.status = 404;
    } else {
        fetched.error = {
            response.status == 400 ? StoreErrorCode::InvalidPath : StoreErrorCode::Backend,
            "The catalogue service refused the request (" + std::to_string(response.status) +
                "): " + ServiceText(response.body)};
    }
    return fetched;
}

StoreResult<DocumentSnapshot> ServiceDocumentStore::Get(const std::string& path) {
    std::string why;
    const auto checked = DocumentPath::Document(path, &why);
    if (!checked) return StoreResult<DocumentSnapshot>::Fault(StoreErrorCode::InvalidPath, why);
    Fetched fetched = Fetch("/v1/documents/" + UrlCoding::Encode(checked->Text(), true));
    if (fetched.status == 0) return FaultOf<DocumentSnapshot>(fetched.error);
    DocumentSnapshot snapshot;
    snapshot.id = checked->Id();
    snapshot.path = checked->Text();
    // As a missing document is no fault, the snapshot is returned with only its id and path filled
    // in.
    if (fetched.status == 404) return StoreResult<DocumentSnapshot>::Done(snapshot);
    try {
        snapshot = WireDocuments::ParseDocument(fetched.body, checked->CollectionPath());
    } catch (const ConversionError& e) {
        return StoreResult<DocumentSnapshot>::Fault(
            StoreErrorCode::Backend, std::string("The service's answer is damaged: ") + e.what());
    }
    return StoreResult<DocumentSnapshot>::Done(std::move(snapshot));
}

// Shared by List and Query. The target is also the name under which Fetch keeps the answer, so
// each combination of collection, field and value has a kept copy of its own. Since Fetch reports
// a 404 for these targets as an error, whatever passes the status check has a body to parse.
StoreResult<std::vector<DocumentSnapshot>> ServiceDocumentStore::ReadList(
    const std::string& target, const std::string& collection) {
    Fetched fetched = Fetch(target);
    if (fetched.status == 0) return FaultOf<std::vector<DocumentSnapshot>>(fetched.error);
    try {
        return StoreResult<std::vector<DocumentSnapshot>>::Done(
            WireDocuments::ParseList(fetched.body, collection));
    } catch (const ConversionError& e) {
        return StoreResult<std::vector<DocumentSnapshot>>::Fault(
            StoreErrorCode::Backend, std::string("The service's answer is damaged: ") + e.what());
    }
}

StoreResult<std::vector<DocumentSnapshot>> ServiceDocumentStore::List(
    const std::string& collectionPath) {
    std::string why;
    const auto checked = DocumentPath::Collection(collectionPath, &why);
    if (!checked)
        return StoreResult<std::vector<DocumentSnapshot>>::Fault(StoreErrorCode::InvalidPath, why);
    return ReadList("/v1/collections/" + UrlCoding::Encode(checked->Text(), true), checked->Text());
}

StoreResult<std::vector<DocumentSnapshot>> ServiceDocumentStore::Query(
    const std::string& collectionPath, const std::string& field, const Value& equals) {
    const QueryRequest request = QueryRequest::Check(collectionPath, field, equals);
    if (request.Refused()) return FaultOf<std::vector<DocumentSnapshot>>(request.error);
    // A field that is not indexed matches nothing, as in the other stores.
    if (!request.key) return StoreResult<std::vector<DocumentSnapshot>>::Done({});
    const std::string collection = request.collection->Text();
    return ReadList("/v1/collections/" + UrlCoding::Encode(collection, true) +
                        "?field=" + UrlCoding::Encode(field) +
                        "&equals=" + UrlCoding::Encode(TypedJson::WriteValue(equals)),
                    collection);
}

// Sends the fields as typed JSON to the document's address. It neither reads nor changes the kept
// copies, so a write without a connection fails with Unavailable instead of being stored for
// later. Any status from 200 to 299 is a success, as 204 / 100 is 2.
StoreResult<Nothing> ServiceDocumentStore::Write(const std::string& method, const std::string& path,
                                                 const DocumentMap& fields) {
    std::string why;
    const auto checked = DocumentPath::Document(path, &why);
    if (!checked) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    std::string body;
    try {
        body = TypedJson::Write(fields);
    } catch (const ConversionError& e) {
        return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidValue, e.what());
    }
    auto response =
        client_->Send(method, "/v1/documents/" + UrlCoding::Encode(checked->Text(), true), body);
    if (!response.Reached())
        return StoreResult<Nothing>::Fault(StoreErrorCode::Unavailable, response.error);
    if (response.status / 100 == 2) return StoreResult<Nothing>::Done({});
    return StoreResult<Nothing>::Fault(
        response.status == 404 ? StoreErrorCode::NotFound : StoreErrorCode::Backend,
        "The catalogue service refused the write (" + std::to_string(response.status) +
            "): " + ServiceText(response.body));
}

StoreResult<Nothing> ServiceDocumentStore::Set(const std::string& path, const DocumentMap& fields) {
    return Write("PUT", path, fields);
}

StoreResult<Nothing> ServiceDocumentStore::Update(const std::string& path,
                                                  const DocumentMap& fields) {
    return Write("PATCH", path, fields);
}

// Gathers up to `limit` stories by asking for one page after another. If SearchPageLimit were 50,
// a limit of 120 would lead to requests for 50, 50 and 20, each starting where the last one ended.
// A failure on a later page drops the stories already gathered and returns the fault alone.
StoreResult<StorySearchPage> ServiceDocumentStore::SearchStories(const std::string& query,
                                                                 int limit, int offset) {
    using Result = StoreResult<StorySearchPage>;
    if (query.size() > MaxSearchQueryBytes)
        return Result::Fault(StoreErrorCode::InvalidValue,
                             "A search is at most " + std::to_string(MaxSearchQueryBytes) +
                                 " bytes long, not " + std::to_string(query.size()));
    if (limit < 1 || offset < 0 || offset > SearchMaxOffset)
        return Result::Fault(StoreErrorCode::InvalidValue,
                             "A search takes a limit of 1 or more and an offset from 0 to " +
                                 std::to_string(SearchMaxOffset));
    StorySearchPage page;
    // The service refuses an empty query; a query of blanks holds no word and finds nothing.
    if (query.find_first_not_of(" \t\r\n") == std::string::npos) return Result::Done(page);
    const std::string base = "/v1/search?q=" + UrlCoding::Encode(query);
    while (static_cast<int>(page.stories.size()) < limit) {
        const int at = offset + static_cast<int>(page.stories.size());
        // Beyond this offset the search ends with what it has, so the result can hold fewer than
        // `limit` stories without being an error.
        if (at > SearchMaxOffset) break;
        const int want = std::min(SearchPageLimit, limit - static_cast<int>(page.stories.size()));
        auto response = client_->Send(
            "GET", base + "&limit=" + std::to_string(want) + "&offset=" + std::to_string(at));
        if (!response.Reached() || response.status >= 500)
            return Result::Fault(
                StoreErrorCode::Unavailable,
                "The catalogue service at " + client_->baseUrl() + " cannot search now: " +
                    (response.Reached() ? "it answered " + std::to_string(response.status)
                                        : response.error));
        if (response.status != 200)
            return Result::Fault(StoreErrorCode::Backend,
                                 "The catalogue service refused the search (" +
                                     std::to_string(response.status) +
                                     "): " + ServiceText(response.body));
        StorySearchPage part;
        try {
            part = WireDocuments::ParseSearchPage(response.body, "stories");
        } catch (const ConversionError& e) {
            return Result::Fault(StoreErrorCode::Backend,
                                 std::string("The service's answer is damaged: ") + e.what());
        }
        page.total = part.total;
        // A page shorter than asked for is taken as the end. An empty page is short as well, so
        // the loop cannot ask for the same offset again and again.
        const bool last = static_cast<int>(part.stories.size()) < want;
        for (auto& story : part.stories) page.stories.push_back(std::move(story));
        // Spares a request that would bring nothing: when 20 stories were wanted from offset 0 and
        // the total is 20, the page is full and the search is still complete.
        if (last || at + want >= page.total) break;
    }
    return Result::Done(std::move(page));
}

// True means that the app can open, not that the service answered: a kept settings document is
// enough. In that case `why` is filled in although the result is true. The target looked up must
// be spelled exactly as Get builds it, since kept copies are found by that text. A good answer
// here does not clear offline_; the next Fetch that gets through does.
bool ServiceDocumentStore::CheckAvailable(std::string& why) {
    auto response = client_->Send("GET", "/healthz");
    if (response.status == 200) return true;
    why = response.Reached() ? "The catalogue service answered " + std::to_string(response.status)
                             : "The catalogue service cannot be reached: " + response.error;
    // With a kept catalogue the app still opens (and says it is offline).
    if (kept_.Find("/v1/documents/settings/app_settings")) {
        if (!offline_.exchange(true))
            Log::Info(
                "The catalogue service cannot be reached: showing the catalogue kept from "
                "the last visit ({0})",
                why);
        return true;
    }
    return false;
}

std::string ServiceDocumentStore::Describe() const { return client_->baseUrl(); }

}  // namespace kavlo
