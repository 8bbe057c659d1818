/*
 * Default ListStored for a store that keeps no typed JSON text of its own: the collection is read
 * whole through List, then converted document by document.
 */
#include "platform/docstore/DocumentStore.h"

#include "platform/docstore/TypedJson.h"

namespace kavlo {

StoreResult<Nothing> DocumentStore::ListStored(const std::string& collectionPath,
                                               const StoredText& each) {
    auto listed = List(collectionPath);
    // `each` has not run yet when List fails.
    if (!listed.Ok()) return StoreResult<Nothing>::Fault(listed.error.code, listed.error.message);
    for (const DocumentSnapshot& document : listed.value)
        each(document.id, TypedJson::Write(document.fields));
    return StoreResult<Nothing>::Done({});
}

}  // namespace kavlo
