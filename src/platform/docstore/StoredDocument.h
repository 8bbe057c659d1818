#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

// What an adapter stores for one document: its fields as typed JSON and the index keys of its
// top-level fields (see DocumentIndexKey). Shared by the adapters so that they store, index and
// read documents the same way.
struct StoredDocument {
    std::string body;
    std::vector<std::pair<std::string, std::string>> keys;  // field, key

    // Throws ConversionError for values the store cannot hold.
    static StoredDocument From(const DocumentMap& fields);

    // The snapshot of a stored row; throws ConversionError when `body` is not typed JSON.
    static DocumentSnapshot Read(const std::string& collection, std::string id,
                                 std::string_view body);
    // Read, taking `body` apart in place (what it holds afterwards is unspecified).
    static DocumentSnapshot ReadInPlace(const std::string& collection, std::string id,
                                        std::string& body);

    // `fields` with every field of `changes` set over it (a new map; neither input changes).
    static DocumentMap Merge(const DocumentMap& fields, const DocumentMap& changes);

    // Whether the document's top-level `field` has the same kind and value as `equals`.
    static bool Matches(const DocumentMap& fields, const std::string& field, const Value& equals);
};

}  // namespace kavlo
