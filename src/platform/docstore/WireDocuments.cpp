/*
 * Builds and reads the JSON that carries documents between the service and its client. Writing
 * splices the stored fields into an envelope as plain text, while reading parses the whole text
 * with TypedJson and turns each document into a snapshot through FromValue. One bad document
 * raises ConversionError, so a list or page is returned whole or not at all.
 */
#include "platform/docstore/WireDocuments.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/docstore/TypedJson.h"

namespace kavlo {
namespace {

// The wire form holds only the id, so the path is rebuilt from the caller's collection: "episodes"
// and id "e1" give "episodes/e1". A missing "id" or "fields", or one of the wrong kind, raises
// ConversionError from At, AsText or AsMap.
DocumentSnapshot FromValue(const Value& value, const std::string& collection) {
    if (!value.IsMap()) throw ConversionError("A document of the service is not an object");
    const DocumentMap& doc = value.AsMap();
    DocumentSnapshot snapshot;
    snapshot.exists = true;
    snapshot.id = doc.At("id").AsText();
    snapshot.path = collection + "/" + snapshot.id;
    snapshot.fields = doc.At("fields").AsMap();
    return snapshot;
}

}  // namespace

void WireDocuments::AppendDocument(std::string& out, std::string_view id,
                                   std::string_view storedFields) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The id is raw text, so the JSON writer quotes and escapes it: a"b becomes "a\"b". The stored
    // fields are JSON already and must not be escaped again.
    writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
    out += "{\"fields\":";
    out += storedFields;
    out += ",\"id\":";
    out.append(buffer.GetString(), buffer.GetSize());
    out += '}';
}

std::string WireDocuments::Document(std::string_view id, std::string_view storedFields) {
    std::string out;
    // The fixed text takes 19 characters, the id's quotes included; 24 leaves five for escapes,
    // and an id needing more only makes the string grow.
    out.reserve(storedFields.size() + id.size() + 24);
    AppendDocument(out, id, storedFields);
    return out;
}

DocumentSnapshot WireDocuments::ParseDocument(std::string_view text,
                                              const std::string& collection) {
    return FromValue(TypedJson::ParseValue(text), collection);
}

std::vector<DocumentSnapshot> WireDocuments::ParseList(std::string_view text,
                                                       const std::string& collection) {
    const Value value = TypedJson::ParseValue(text);
    // IsMap must come first, since AsMap throws on another kind with a less telling message. A
    // "documents" that is not a list is refused later, by AsList.
    if (!value.IsMap() || !value.AsMap().ContainsKey("documents"))
        throw ConversionError("A list of the service has no \"documents\"");
    std::vector<DocumentSnapshot> out;
    for (const Value& doc : value.AsMap().At("documents").AsList())
        out.push_back(FromValue(doc, collection));
    return out;
}

StorySearchPage WireDocuments::ParseSearchPage(std::string_view text,
                                               const std::string& collection) {
    const Value value = TypedJson::ParseValue(text);
    // The total must be written as a whole number: 12 passes, but 12.0 reads back as a floating
    // value and is refused.
    if (!value.IsMap() || !value.AsMap().ContainsKey("documents") ||
        !value.AsMap().ContainsKey("total") || !value.AsMap().At("total").IsInteger())
        throw ConversionError("A search page of the service has no \"total\" or \"documents\"");
    StorySearchPage page;
    // The service's own count, not checked against the number of documents in the page.
    page.total = value.AsMap().At("total").AsInteger();
    for (const Value& doc : value.AsMap().At("documents").AsList())
        page.stories.push_back(FromValue(doc, collection));
    return page;
}

}  // namespace kavlo
