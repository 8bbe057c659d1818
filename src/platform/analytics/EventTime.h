#pragma once

#include <optional>
#include <string>

#include "platform/docstore/Value.h"

namespace kavlo {

// The event log's text form of a time (TimestampText): UTC, with `fractionDigits` digits of the
// second (9: nanoseconds, 6: microseconds, truncated), "Z" at the end.
std::string FormatEventTime(const Timestamp& time, int fractionDigits = 9);
// Reads that form back (0 to 9 fraction digits, "Z" or an offset); none when it is not one.
std::optional<Timestamp> ParseEventTime(const std::string& text);

}  // namespace kavlo
