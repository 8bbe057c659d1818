#pragma once

#include <optional>
#include <string>

#include "platform/docstore/Value.h"

namespace kavlo {

// The event log's text form of a time: UTC, ISO 8601, with `fractionDigits` digits of the
// second (9: nanoseconds, 6: microseconds, truncated), "Z" at the end.
std::string FormatEventTime(const Timestamp& time, int fractionDigits = 9);
// Reads that form back (any 0 to 9 fraction digits); none when the text is not of that form.
std::optional<Timestamp> ParseEventTime(const std::string& text);

}  // namespace kavlo
