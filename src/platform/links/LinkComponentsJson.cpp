/*
 * Converts a short-link request to JSON text and back with RapidJSON. Both directions use the same
 * member names, so a name changed in one must be changed in the other. Writing emits every member,
 * empty ones included, while reading accepts absent optional ones as empty. Reading goes through
 * two lookups that throw std::invalid_argument naming the offending member.
 */
#include "platform/links/LinkComponentsJson.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>

namespace kavlo {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the length explicitly, so a value with an embedded NUL is written whole.
void Member(Writer& w, const char* name, const std::string& value) {
    w.Key(name);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// An absent optional member reads as "", but one that is present with another type, null included,
// throws even when optional. `required` asks only for presence: "link": "" is accepted here.
std::string Text(const rapidjson::Value& object, const char* name, bool required) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) {
        if (required) throw std::invalid_argument(std::string("\"") + name + "\" is missing");
        return "";
    }
    if (!it->value.IsString())
        throw std::invalid_argument(std::string("\"") + name + "\" is not a text");
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The reference points into the parsed document, or to the shared empty object when the member is
// absent, so it must not outlive the document. Looking up texts in the empty object yields "" for
// each, which is how a whole group may be left out.
const rapidjson::Value& Object(const rapidjson::Value& object, const char* name) {
    static const rapidjson::Value empty(rapidjson::kObjectType);
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return empty;
    if (!it->value.IsObject())
        throw std::invalid_argument(std::string("\"") + name + "\" is not an object");
    return it->value;
}

}  // namespace

std::string LinkComponentsJson::Write(const DynamicLinkComponents& c,
                                      const DynamicLinkOptions& options) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Member(w, "link", c.link);
    Member(w, "domainUriPrefix", c.domainUriPrefix);
    Member(w, "pathLength",
           options.pathLength == ShortLinkPathLength::Short ? "short" : "unguessable");
    w.Key("iosParameters");
    w.StartObject();
    Member(w, "bundleId", c.iOSParameters.bundleId);
    Member(w, "appStoreId", c.iOSParameters.appStoreId);
    Member(w, "fallbackLink", c.iOSParameters.fallbackUrl);
    w.EndObject();
    w.Key("androidParameters");
    w.StartObject();
    Member(w, "packageName", c.androidParameters.packageName);
    w.EndObject();
    w.Key("socialMetaTagParameters");
    w.StartObject();
    Member(w, "title", c.socialMetaTagParameters.title);
    Member(w, "description", c.socialMetaTagParameters.description);
    Member(w, "imageLink", c.socialMetaTagParameters.imageUrl);
    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Members are assigned as they are read, so a throw partway leaves the outputs partly overwritten;
// use them only after a normal return.
void LinkComponentsJson::Read(const std::string& text, DynamicLinkComponents& c,
                              DynamicLinkOptions& options) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError())
        throw std::invalid_argument(std::string("The body is not JSON: ") +
                                    rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject()) throw std::invalid_argument("The body is not a JSON object");
    c.link = Text(doc, "link", true);
    c.domainUriPrefix = Text(doc, "domainUriPrefix", true);
    const std::string length = Text(doc, "pathLength", false);
    // Absent and "" both select the longer path; a misspelt value such as "Short" throws instead
    // of silently falling back.
    if (length == "short")
        options.pathLength = ShortLinkPathLength::Short;
    else if (length.empty() || length == "unguessable")
        options.pathLength = ShortLinkPathLength::Unguessable;
    else
        throw std::invalid_argument("\"pathLength\" is neither \"short\" nor \"unguessable\"");
    const auto& ios = Object(doc, "iosParameters");
    c.iOSParameters = {Text(ios, "bundleId", false), Text(ios, "appStoreId", false),
                       Text(ios, "fallbackLink", false)};
    c.androidParameters.packageName = Text(Object(doc, "androidParameters"), "packageName", false);
    const auto& social = Object(doc, "socialMetaTagParameters");
    c.socialMetaTagParameters = {Text(social, "title", false), Text(social, "description", false),
                                 Text(social, "imageLink", false)};
}

}  // namespace kavlo
