#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/docstore/Value.h"

namespace kavlo {

// The one text form of a time, RFC 3339: "2026-03-01T08:30:00.250000000Z". Written in UTC;
// read with "Z" or an offset from UTC ("+02:00", "-05:30"), which is taken off. Used by typed
// JSON, the app's conversions and the event log.
class TimestampText {
  public:
    // Nine digits of the second unless the time is a whole second, then none.
    static constexpr int kNanosUnlessWhole = -1;

    // `fractionDigits`: 0 to 9 digits of the second (cut, not rounded), or kNanosUnlessWhole.
    static std::string Format(const Timestamp& time, int fractionDigits = 9);
    // Years 1 to 9999; a date and a time that exist (no leap second); 1 to 9 fraction digits;
    // "T" or "t" between date and time; "Z", "z" or an offset of at most 23:59. None otherwise.
    static std::optional<Timestamp> Parse(std::string_view text);

    // Seconds since the epoch of the first and the last second of the years 1 to 9999.
    static const int64_t kMinSeconds;
    static const int64_t kMaxSeconds;
};

}  // namespace kavlo
