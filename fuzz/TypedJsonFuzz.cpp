// Typed JSON as it comes from a store: any text parses or throws ConversionError, and what
// parses writes out to a text that reads back and writes out the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/docstore/TypedJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavlo;
    Value value;
    try {
        value = TypedJson::ParseValue(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ConversionError&) {
        return 0;
    }
    std::string written;
    try {
        written = TypedJson::WriteValue(value);
    } catch (const ConversionError&) {
        std::abort();  // everything that reads must write
    }
    if (TypedJson::WriteValue(TypedJson::ParseValue(written)) != written) std::abort();
    return 0;
}
