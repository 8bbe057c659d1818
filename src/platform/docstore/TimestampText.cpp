/*
 * Converts between seconds since 1970 and RFC 3339 text with integer arithmetic alone, without the
 * system's time zone or locale. Format splits the seconds into a day number and a second of the
 * day, then turns the day number into a date. Parse goes the other way: it reads the characters,
 * checks the ranges, and only then computes the day number and takes off the offset.
 */
#include "platform/docstore/TimestampText.h"

#include <fmt/format.h>

#include <algorithm>

namespace kavlo {

namespace {

// Proleptic Gregorian calendar (days since 1970-01-01), after H. Hinnant's date algorithms.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last,
    // where it shifts no other month.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first; this rounds down and
    // keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: for doe 146096 it yields 145999 / 365 = 399, where 400 would come out without it.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Rounds down for times before 1970: second -1 gives day -1, leaving second 86399 of that day,
// where plain division would give day 0 and a negative time.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

const int64_t TimestampText::kMinSeconds = DaysFromCivil(1, 1, 1) * 86400;
const int64_t TimestampText::kMaxSeconds = DaysFromCivil(9999, 12, 31) * 86400 + 86399;

std::string TimestampText::Format(const Timestamp& time, int fractionDigits) {
    const int64_t days = FloorDiv(time.seconds, 86400);
    const int64_t secondOfDay = time.seconds - days * 86400;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day,
                                   secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    if (fractionDigits == kNanosUnlessWhole) fractionDigits = time.nanos != 0 ? 9 : 0;
    fractionDigits = std::clamp(fractionDigits, 0, 9);
    // Padding to nine digits comes before the cut, so 5000000 nanoseconds at three digits print as
    // ".005".
    if (fractionDigits > 0)
        text +=
            "." + fmt::format("{:09}", time.nanos).substr(0, static_cast<size_t>(fractionDigits));
    return text + "Z";
}

std::optional<Timestamp> TimestampText::Parse(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.F{1,9}](Z|+HH:MM|-HH:MM)
    const auto digits = [&](size_t at, size_t count, int& out) {
        if (at + count > text.size()) return false;
        out = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!digits(0, 4, y) || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
        !digits(8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(11, 2, h) ||
        text[13] != ':' || !digits(14, 2, mi) || text[16] != ':' || !digits(17, 2, s))
        return std::nullopt;
    size_t at = 19;
    int32_t nanos = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // The limit of nine digits also keeps nanos within 32 bits.
            if (++count > 9) return std::nullopt;
            nanos = nanos * 10 + (text[at] - '0');
            ++at;
        }
        if (count == 0) return std::nullopt;
        // Scales to nanoseconds: ".25" is read as 25 and multiplied by ten seven times, giving
        // 250000000.
        for (size_t k = count; k < 9; ++k) nanos *= 10;
    }
    if (at >= text.size()) return std::nullopt;
    int offsetSeconds = 0;
    if (text[at] == 'Z' || text[at] == 'z') {
        if (at + 1 != text.size()) return std::nullopt;
    } else if (text[at] == '+' || text[at] == '-') {
        int oh, om;
        if (at + 6 != text.size() || !digits(at + 1, 2, oh) || text[at + 3] != ':' ||
            !digits(at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (text[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month must be checked before it indexes monthDays.
    if (y < 1 || mo < 1 || mo > 12 || d < 1) return std::nullopt;
    if (d > monthDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return std::nullopt;
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    const int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // Local time minus its offset is UTC: 08:30 at +02:00 becomes 06:30.
    return Timestamp{days * 86400 + h * 3600 + mi * 60 + s - offsetSeconds, nanos};
}

}  // namespace kavlo
