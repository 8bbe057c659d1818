// Push payloads from the broker: any bytes are a message or a reason; a message formats again
// and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/log/Utf8.h"
#include "platform/push/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavlo;
    std::string why;
    const auto message =
        ParsePushPayload(std::string_view(reinterpret_cast<const char*>(data), size), why);
    if (!message) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (!IsUtf8(message->from)) std::abort();
    const auto text = FormatPushPayload(*message);
    if (!text) std::abort();
    const auto again = ParsePushPayload(*text, why);
    if (!again || again->from != message->from || again->data != message->data) std::abort();
    return 0;
}
