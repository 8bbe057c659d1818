#pragma once

#include <optional>
#include <string>

#include "platform/docstore/Value.h"

namespace kavlo {

// The key under which the adapters index one top-level field of a document, so that an equality
// query finds its documents through an index instead of reading the whole collection.
//
// Two values of the same kind and content get the same key, values of different kinds never do
// (the key is the value's typed JSON, -0.0 written as 0.0). Long keys are shortened to a hash of
// their text, so a key always fits a database index; the adapters therefore compare the value
// itself once more after reading a matching document. Lists, maps and fields with very long
// names get no key: a query on them reads the collection.
class DocumentIndexKey {
  public:
    static constexpr size_t MaxFieldBytes = 256;
    static constexpr size_t MaxKeyBytes = 200;

    // The key of `value` under `field`, or nullopt when such a field is not indexed.
    // Throws ConversionError for values that cannot be stored (see TypedJson).
    static std::optional<std::string> For(const std::string& field, const Value& value);
};

}  // namespace kavlo
