#pragma once

#include <optional>
#include <string>

#include "platform/docstore/DocumentIndexKey.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStore.h"

namespace kavlo {

// An equality query as both adapters check it before asking their backend: the collection's
// path and the index key of the value (none for a field that is not indexed). On a refusal,
// `error` holds the fault to answer with.
struct QueryRequest {
    std::optional<DocumentPath> collection;
    std::optional<std::string> key;
    StoreError error;

    static QueryRequest Check(const std::string& collectionPath, const std::string& field,
                              const Value& equals) {
        QueryRequest request;
        std::string why;
        request.collection = DocumentPath::Collection(collectionPath, &why);
        if (!request.collection) {
            request.error = {StoreErrorCode::InvalidPath, why};
            return request;
        }
        try {
            request.key = DocumentIndexKey::For(field, equals);
        } catch (const ConversionError& e) {
            request.error = {StoreErrorCode::InvalidValue, e.what()};
        }
        return request;
    }
    bool Refused() const { return error.code != StoreErrorCode::None; }
};

}  // namespace kavlo
