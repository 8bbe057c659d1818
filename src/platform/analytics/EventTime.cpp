#include "platform/analytics/EventTime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kavlo {

std::string FormatEventTime(const Timestamp& time, int fractionDigits) {
    const time_t seconds = static_cast<time_t>(time.seconds);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                    utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (fractionDigits > 0) {
        const std::string nanos = fmt::format("{:09}", time.nanos);
        text += "." + nanos.substr(0, static_cast<size_t>(std::min(fractionDigits, 9)));
    }
    return text + "Z";
}

std::optional<Timestamp> ParseEventTime(const std::string& text) {
    std::tm utc{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed) != 6)
        return std::nullopt;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    size_t i = static_cast<size_t>(consumed);
    int32_t nanos = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9) {
            nanos = nanos * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 9; ++digits) nanos *= 10;
    }
    if (i + 1 != text.size() || text[i] != 'Z') return std::nullopt;
    return Timestamp{static_cast<int64_t>(timegm(&utc)), nanos};
}

}  // namespace kavlo
