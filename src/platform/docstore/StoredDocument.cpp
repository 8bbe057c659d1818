/*
 * Converts between a document's fields and its stored form, a typed JSON body with index keys.
 * From does the writing; Read and ReadInPlace share ReadWith and differ only in the parser they
 * pass, so both build paths and report damage alike. Merge and Matches work on fields already in
 * memory.
 */
#include "platform/docstore/StoredDocument.h"

#include "platform/docstore/DocumentIndexKey.h"
#include "platform/docstore/TypedJson.h"

namespace kavlo {

StoredDocument StoredDocument::From(const DocumentMap& fields) {
    StoredDocument stored;
    stored.body = TypedJson::Write(fields);
    // A field that gets no key is still in the body, so a search by keys alone does not find it.
    for (const auto& [field, value] : fields)
        if (auto key = DocumentIndexKey::For(field, value))
            stored.keys.emplace_back(field, std::move(*key));
    return stored;
}

namespace {

// The snapshot is made whole at the end, so that its fields are never a default (allocated)
// map first.
template <typename ParseBody>
DocumentSnapshot ReadWith(const std::string& collection, std::string id, ParseBody parse) {
    // Built before id is moved away, and outside the try so that the handler can name the
    // document.
    std::string path;
    path.reserve(collection.size() + 1 + id.size());
    path.append(collection).append(1, '/').append(id);
    try {
        DocumentMap fields = parse();
        return DocumentSnapshot{true, std::move(id), std::move(path), std::move(fields)};
    } catch (const ConversionError& e) {
        throw ConversionError("The stored document " + path + " is damaged: " + e.what());
    }
}

}  // namespace

DocumentSnapshot StoredDocument::Read(const std::string& collection, std::string id,
                                      std::string_view body) {
    return ReadWith(collection, std::move(id), [&] { return TypedJson::Parse(body); });
}

DocumentSnapshot StoredDocument::ReadInPlace(const std::string& collection, std::string id,
                                             std::string& body) {
    return ReadWith(collection, std::move(id), [&] { return TypedJson::ParseInto(body); });
}

DocumentMap StoredDocument::Merge(const DocumentMap& fields, const DocumentMap& changes) {
    ValueFields merged = fields.Fields();
    // Replaces whole top-level values: a map in changes displaces the old map instead of being
    // merged into it.
    for (const auto& [field, value] : changes) merged[field] = value;
    return DocumentMap(std::move(merged));
}

bool StoredDocument::Matches(const DocumentMap& fields, const std::string& field,
                             const Value& equals) {
    auto it = fields.Fields().find(field);
    // An absent field matches nothing, not even a None value.
    return it != fields.Fields().end() && it->second.Equals(equals);
}

}  // namespace kavlo
