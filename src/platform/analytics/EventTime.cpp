/*
 * Passes event times to TimestampText in both directions, so analytics code depends on one text
 * form.
 */
#include "platform/analytics/EventTime.h"

#include "platform/docstore/TimestampText.h"

namespace kavlo {

std::string FormatEventTime(const Timestamp& time, int fractionDigits) {
    return TimestampText::Format(time, fractionDigits);
}

std::optional<Timestamp> ParseEventTime(const std::string& text) {
    return TimestampText::Parse(text);
}

}  // namespace kavlo
