/*
 * Turns each reader operation into one HTTP request to the service, and the response into a
 * ReaderAnswer. The public methods fill in a Request and hand it to Send, which builds the body,
 * makes the exchange and reads the answer on a background task, then posts the answer to the main
 * thread, where done is called. A request may carry a finish step, which runs after a good answer
 * and can still turn it into a failure. The task system is held by reference, so it must outlive
 * the requests under way.
 */
#include "platform/readers/ServiceReaderDocuments.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/filestore/ContentHash.h"
#include "platform/net/ServiceClient.h"
#include "platform/net/UrlCoding.h"
#include "platform/random/SecureRandom.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

// Gives an empty string both for a missing member and for one that is not a string, so callers
// cannot tell these from an empty value. The document must already be known to be an object, as
// FindMember requires one.
std::string Member(const rapidjson::Document& doc, const char* name) {
    auto it = doc.FindMember(name);
    return it != doc.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

// Sorts a response by its HTTP status. A 5xx counts as Unreachable, like a failed connection: 503
// gives the message "The service answered 503" and leaves version and body unfilled. A code that
// no branch names, such as 400, keeps the status a new ReaderAnswer starts with.
ReaderAnswer AnswerOf(const ServiceResponse& response) {
    ReaderAnswer answer;
    if (!response.Reached() || response.status >= 500) {
        answer.status = ReaderAnswer::Status::Unreachable;
        answer.message = response.Reached()
                             ? "The service answered " + std::to_string(response.status)
                             : response.error;
        return answer;
    }
    // Filled in before the status is sorted, so a conflict or a refusal also carries whatever etag
    // came with it.
    answer.version = response.etag;
    if (response.status == 404)
        answer.status = ReaderAnswer::Status::NotFound;
    else if (response.status == 412)
        answer.status = ReaderAnswer::Status::Conflict;
    else if (response.status == 403)
        answer.status = ReaderAnswer::Status::Refused;
    else if (response.status == 413)
        answer.status = ReaderAnswer::Status::TooLarge;
    else if (response.status >= 200 && response.status < 300)
        answer.status = ReaderAnswer::Status::Ok;
    answer.body = response.body;
    // A refusal may explain itself as {"error": "..."}. Any other body, such as an HTML page sent
    // with a 404, falls back to the status number, so the message is not left empty.
    if (!answer.Ok()) {
        rapidjson::Document doc;
        doc.Parse(response.body.data(), response.body.size());
        answer.message = !doc.HasParseError() && doc.IsObject() ? Member(doc, "error") : "";
        if (answer.message.empty())
            answer.message = "The service answered " + std::to_string(response.status);
    }
    return answer;
}

// Reads {"id", "secret"} or {"code"} out of an answer's body.
void ReadBody(ReaderAnswer& answer) {
    if (!answer.Ok()) return;
    rapidjson::Document doc;
    doc.Parse(answer.body.data(), answer.body.size());
    // A 2xx with an unusable body becomes Failed here, which also makes Send skip the finish step.
    if (doc.HasParseError() || !doc.IsObject()) {
        answer.status = ReaderAnswer::Status::Failed;
        answer.message = "The service's answer is not JSON";
        return;
    }
    answer.credentials = {Member(doc, "id"), Member(doc, "secret")};
    // The bare code replaces the JSON around it; without a "code" member the whole body stays.
    // Parse has copied the strings into doc, so overwriting the text it came from does no harm.
    if (doc.HasMember("code")) answer.body = Member(doc, "code");
}

// Gives a complete JSON string literal, with the surrounding quotes and the escapes, so callers
// can join it straight into a body: a"b becomes "a\"b".
std::string Quoted(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return buffer.GetString();
}

}  // namespace

// One request as data. The methods below fill it by position in braces, so the order of the fields
// matters. An empty secret or ifMatch sends no such header, and a null body function sends an
// empty body.
struct ServiceReaderDocuments::Request {
    std::string method;
    std::string target;
    std::string secret;
    // A function rather than text, so that a large document is built on the worker thread.
    // Whatever it captures must be usable from there.
    std::function<std::string()> body;
    bool readsBody = false;  // credentials or a code come back in the body
    std::string ifMatch;
    // Turns a good answer into what the caller gets (the account or login made).
    std::function<void(ReaderAnswer&)> finish;
};

ServiceReaderDocuments::ServiceReaderDocuments(std::unique_ptr<ServiceClient> client,
                                               TaskSystem& tasks)
    : client_(std::move(client)), tasks_(tasks) {}

// Does not wait for requests under way: each holds its own share of the client, and its done may
// still be called after this object is gone.
ServiceReaderDocuments::~ServiceReaderDocuments() = default;

void ServiceReaderDocuments::Send(std::shared_ptr<Request> request, Done done) {
    // The task gets these locals instead of this, so it never touches the object, which may be
    // destroyed before the task runs.
    std::shared_ptr<ServiceClient> client = client_;
    TaskSystem& tasks = tasks_;
    tasks.RunInBackground([client, request, done = std::move(done), &tasks] {
        // "Expect:" keeps the client from waiting for a "100 Continue" before a large document.
        std::vector<std::string> headers = {"Content-Type: application/json", "Expect:"};
        // The secret goes in a header, never in the address (which proxies and logs keep).
        if (!request->secret.empty()) headers.push_back("Authorization: Bearer " + request->secret);
        if (!request->ifMatch.empty()) headers.push_back("If-Match: " + request->ifMatch);
        const std::string body = request->body ? request->body() : "";
        ReaderAnswer answer =
            AnswerOf(client->Send(request->method, request->target, body, headers));
        if (request->readsBody) ReadBody(answer);
        // Still on the worker thread, so a finish step may use only what it captured and the
        // answer it is given.
        if (answer.Ok() && request->finish) request->finish(answer);
        tasks.PostToMain([done, answer = std::move(answer)] {
            if (done) done(answer);
        });
    });
}

// There is no secret yet, so the request goes out without an Authorization header. ReadBody then
// puts the new id and secret into answer.credentials.
void ServiceReaderDocuments::Register(Done done) {
    Send(std::make_shared<Request>(Request{"POST", "/v1/readers", "", nullptr, true}),
         std::move(done));
}

// The document comes back unparsed in answer.body, with its etag in answer.version, ready to be
// passed to Write as ifMatch.
void ServiceReaderDocuments::Read(const ReaderCredentials& reader, Done done) {
    Send(std::make_shared<Request>(Request{"GET", "/v1/readers/" + UrlCoding::Encode(reader.id),
                                           reader.secret, nullptr, false}),
         std::move(done));
}

// With an etag in ifMatch the write is conditional: a 412 answer, meaning the stored document no
// longer matches, reaches the caller as Conflict. An empty ifMatch sends no condition.
void ServiceReaderDocuments::Write(const ReaderCredentials& reader, const std::string& ifMatch,
                                   std::function<std::string()> makeDocument, Done done) {
    Send(std::make_shared<Request>(Request{"PUT", "/v1/readers/" + UrlCoding::Encode(reader.id),
                                           reader.secret, std::move(makeDocument), false, ifMatch}),
         std::move(done));
}

// On success answer.body holds just the code, taken out of the JSON by ReadBody.
void ServiceReaderDocuments::CreatePairingCode(const ReaderCredentials& reader, Done done) {
    Send(std::make_shared<Request>(
             Request{"POST", "/v1/readers/" + UrlCoding::Encode(reader.id) + "/pairing",
                     reader.secret, nullptr, true}),
         std::move(done));
}

// Sent without a secret, as the code itself stands for the reader; the credentials come back in
// the answer as they do from Register.
void ServiceReaderDocuments::RedeemPairingCode(const std::string& code, Done done) {
    const std::string body = "{\"code\":" + Quoted(code) + "}";
    Send(std::make_shared<Request>(
             Request{"POST", "/v1/pairing", "", [body] { return body; }, true}),
         std::move(done));
}

void ServiceReaderDocuments::MakeKoreaderAccount(const ReaderCredentials& reader, Done done) {
    // Lower-case letters and digits that read back unmistakably: the reader types them into
    // KOReader.
    constexpr std::string_view Clear = "abcdefghjkmnpqrstuvwxyz23456789";
    // The alphabet has 31 characters, leaving out i, l, o, 0 and 1. The name comes to 14
    // characters: the 6 of "kavlo-" and 8 random ones.
    const std::string name = "kavlo-" + SecureRandom::Text(8, Clear);
    const std::string password = SecureRandom::Text(16, Clear);
    const std::string body =
        "{\"username\":" + Quoted(name) + ",\"key\":" + Quoted(Md5Hex(password)) + "}";
    auto request = std::make_shared<Request>(
        Request{"PUT", "/v1/readers/" + UrlCoding::Encode(reader.id) + "/kosync", reader.secret,
                [body] { return body; }, false});
    const std::string address = client_->baseUrl() + "/kosync";
    // The service was sent only the MD5 of the password, so the plain one reaches the caller from
    // here. A failed request skips this step and hands out neither name nor password.
    request->finish = [name, password, address](ReaderAnswer& answer) {
        answer.credentials = {name, password};
        answer.body = address;
    };
    Send(request, std::move(done));
}

// Here the service makes up the login and password, unlike the KOReader account. They arrive under
// other names than ReadBody looks for, so the finish step parses the answer itself and then puts
// the catalogue address in place of the JSON.
void ServiceReaderDocuments::MakeCatalogueLogin(const ReaderCredentials& reader,
                                                const std::string& device, Done done) {
    const std::string body = "{\"device\":" + Quoted(device) + "}";
    auto request = std::make_shared<Request>(
        Request{"POST", "/v1/readers/" + UrlCoding::Encode(reader.id) + "/opds-credentials",
                reader.secret, [body] { return body; }, false});
    const std::string address = client_->baseUrl() + "/opds/v2/";
    request->finish = [address](ReaderAnswer& answer) {
        rapidjson::Document doc;
        doc.Parse(answer.body.data(), answer.body.size());
        if (doc.HasParseError() || !doc.IsObject()) {
            answer.status = ReaderAnswer::Status::Failed;
            answer.message = "The service's answer is not JSON";
            return;
        }
        answer.credentials = {Member(doc, "login"), Member(doc, "password")};
        answer.body = address;
    };
    Send(request, std::move(done));
}

void ServiceReaderDocuments::ListCatalogueLogins(const ReaderCredentials& reader, Done done) {
    auto request = std::make_shared<Request>(
        Request{"GET", "/v1/readers/" + UrlCoding::Encode(reader.id) + "/opds-credentials",
                reader.secret, nullptr, false});
    request->finish = [](ReaderAnswer& answer) {
        rapidjson::Document doc;
        doc.Parse(answer.body.data(), answer.body.size());
        auto list = doc.IsObject() ? doc.FindMember("credentials") : doc.MemberEnd();
        if (doc.HasParseError() || !doc.IsObject() || list == doc.MemberEnd() ||
            !list->value.IsArray()) {
            answer.status = ReaderAnswer::Status::Failed;
            answer.message = "The service's answer is not a list of logins";
            return;
        }
        for (const auto& entry : list->value.GetArray()) {
            if (!entry.IsObject()) continue;
            const auto text = [&entry](const char* name) {
                auto it = entry.FindMember(name);
                return it != entry.MemberEnd() && it->value.IsString()
                           ? std::string(it->value.GetString(), it->value.GetStringLength())
                           : std::string();
            };
            // An entry without a login is passed over, as it could not be revoked by name; a
            // missing device or date only leaves that text empty.
            if (!text("login").empty())
                answer.logins.push_back({text("login"), text("device"), text("created")});
        }
    };
    Send(request, std::move(done));
}

// The result is in the status alone, as there is no body to send and no finish step. The login is
// encoded separately from the id because each is its own part of the path.
void ServiceReaderDocuments::RevokeCatalogueLogin(const ReaderCredentials& reader,
                                                  const std::string& login, Done done) {
    Send(std::make_shared<Request>(Request{"DELETE",
                                           "/v1/readers/" + UrlCoding::Encode(reader.id) +
                                               "/opds-credentials/" + UrlCoding::Encode(login),
                                           reader.secret, nullptr, false}),
         std::move(done));
}

}  // namespace kavlo
