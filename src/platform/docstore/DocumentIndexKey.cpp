#include "platform/docstore/DocumentIndexKey.h"

#include <fmt/format.h>

#include "platform/docstore/TypedJson.h"

namespace kavlo {

std::optional<std::string> DocumentIndexKey::For(const std::string& field, const Value& value) {
    if (field.size() > MaxFieldBytes || value.IsList() || value.IsMap()) return std::nullopt;
    std::string key = value.IsDouble() && value.AsDouble() == 0 ? TypedJson::WriteValue(Value(0.0))
                                                                : TypedJson::WriteValue(value);
    if (key.size() <= MaxKeyBytes) return key;
    // FNV-1a over the text; a typed JSON text never starts with "~", so hashed keys cannot meet
    // plain ones.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return fmt::format("~{:016x}:{}", hash, key.size());
}

}  // namespace kavlo
