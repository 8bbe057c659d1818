#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/push/PushMessage.h"

namespace kavlo {

// The payload of a push message on the wire: one JSON object (UTF-8)
//   {"from": "<sender>", "data": {"<key>": "<text>", ...},
//    "notification": {"title": "<text>", "body": "<text>"}}
// "notification" and each of its members are optional (written only when not empty); a
// notification that is not an object, or a title or body that is not a UTF-8 text, makes the
// payload no message. Other top-level members are ignored (room for later fields). Anything else is
// not a message: not JSON, not an object, "from" missing or not a text, "data" missing or not an
// object, a data value that is not a text, a data key given twice, more than MaxPushPayload
// bytes, a text that is not UTF-8 once unescaped.
constexpr size_t MaxPushPayload = 64 * 1024;

// The message, or none with `why` set.
std::optional<PushMessage> ParsePushPayload(std::string_view payload, std::string& why);
// None when a text of the message is not UTF-8.
std::optional<std::string> FormatPushPayload(const PushMessage& message);

}  // namespace kavlo
