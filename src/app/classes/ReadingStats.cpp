/*
 * Counts reading per calendar day in a map from day number to counters, and derives totals, weeks
 * and streaks from it. The Add methods create a day's record when first needed, while the reading
 * methods go through On, or over the map, and create none. Changes stay in memory until Save
 * writes the whole map as one JSON text, which Load reads back. In that text days are dates,
 * converted by DateText and ParseDate, and a text that does not fit is turned down whole rather
 * than read in part.
 */
#include "app/classes/ReadingStats.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <type_traits>

#include "platform/log/Log.h"

namespace kavlo {

namespace {

// Counts days from 1970-01-01, so 1970-01-02 is 1. A date that does not exist, such as February
// 30, gives -1; dates before 1970 are negative as well, and FromJson refuses both with one test.
ReadingStats::Day DayOf(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (!date.ok()) return -1;
    return static_cast<ReadingStats::Day>(std::chrono::sys_days{date}.time_since_epoch().count());
}

}  // namespace

void ReadingStats::AddSeconds(Day day, double seconds) {
    // Zero, negative and NaN durations all fail this test, so they leave no record behind.
    if (seconds > 0) days_[day].seconds += seconds;
}

void ReadingStats::AddPage(Day day) { ++days_[day].pages; }

void ReadingStats::AddEpisodeFinished(Day day) { ++days_[day].episodesFinished; }

void ReadingStats::AddStoryFinished(Day day) { ++days_[day].storiesFinished; }

// A day without a record reads the same as one with zero counts, which lets the streak and the
// week ask for any day.
ReadingStats::Counts ReadingStats::On(Day day) const {
    const auto found = days_.find(day);
    return found == days_.end() ? Counts{} : found->second;
}

ReadingStats::Counts ReadingStats::Total() const {
    Counts total;
    for (const auto& [day, counts] : days_) {
        total.seconds += counts.seconds;
        total.pages += counts.pages;
        total.episodesFinished += counts.episodesFinished;
        total.storiesFinished += counts.storiesFinished;
    }
    return total;
}

int32_t ReadingStats::DaysInARow(Day today) const {
    // With reading on days 98 and 99 and today 100, the count starts at 99 and gives 2; reading
    // today makes it 3. With day 98 alone it starts at 99, finds nothing and gives 0.
    Day day = On(today).Empty() ? today - 1 : today;
    int32_t run = 0;
    while (!On(day).Empty()) {
        ++run;
        --day;
    }
    return run;
}

// Day 4 has weekday (4 + 7 + 3) % 7 = 0 and is its own Monday. The added 7 keeps days before 1970
// right, as % gives a negative remainder there: day -1 has weekday 2 and gives Monday -3.
ReadingStats::Day ReadingStats::MondayOf(Day day) {
    // 1970-01-01 was a Thursday: day 0 is weekday 3 counted from Monday.
    const int32_t weekday = ((day % 7) + 7 + 3) % 7;
    return day - weekday;
}

std::array<ReadingStats::Counts, 7> ReadingStats::Week(Day day) const {
    std::array<Counts, 7> week;
    const Day monday = MondayOf(day);
    for (int i = 0; i < 7; ++i) week[i] = On(monday + i);
    return week;
}

std::string ReadingStats::ToJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("days");
    writer.StartObject();
    for (const auto& [day, counts] : days_) {
        // A record read from a text may hold only zeros; it is not written again.
        if (counts.Empty()) continue;
        writer.Key(DateText(day).c_str());
        writer.StartObject();
        writer.Key("seconds");
        writer.Double(counts.seconds);
        writer.Key("pages");
        writer.Int(counts.pages);
        writer.Key("episodes");
        writer.Int(counts.episodesFinished);
        writer.Key("stories");
        writer.Int(counts.storiesFinished);
        writer.EndObject();
    }
    writer.EndObject();
    writer.EndObject();
    return buffer.GetString();
}

ReadingStats ReadingStats::FromJson(const std::string& text, bool* ok) {
    // Set first, so every early return reports failure; only a text read to its end sets it true.
    if (ok) *ok = false;
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject()) return {};
    const auto days = document.FindMember("days");
    if (days == document.MemberEnd() || !days->value.IsObject()) return {};
    ReadingStats stats;
    for (const auto& entry : days->value.GetObject()) {
        const Day day = ParseDate(entry.name.GetString());
        if (day < 0 || !entry.value.IsObject()) return {};
        Counts counts;
        // Serves the double and the integer counters alike, the cast following the target's type.
        // A missing member passes and leaves zero, a negative or non-numeric one fails, and a
        // fraction is cut off for the integers: 2.9 pages become 2.
        const auto number = [&entry](const char* key, auto& into) {
            const auto found = entry.value.FindMember(key);
            if (found == entry.value.MemberEnd()) return true;
            if (!found->value.IsNumber() || found->value.GetDouble() < 0) return false;
            into = static_cast<std::remove_reference_t<decltype(into)>>(found->value.GetDouble());
            return true;
        };
        if (!number("seconds", counts.seconds) || !number("pages", counts.pages) ||
            !number("episodes", counts.episodesFinished) ||
            !number("stories", counts.storiesFinished))
            return {};
        stats.days_[day] = counts;
    }
    if (ok) *ok = true;
    return stats;
}

// No store or no stored key is the normal first run and is not logged; only a text that fails to
// parse is.
ReadingStats ReadingStats::Load(const PreferenceStore* prefs) {
    if (!prefs || !prefs->HasKey(PrefsKey)) return {};
    bool ok = false;
    ReadingStats stats = FromJson(prefs->GetString(PrefsKey), &ok);
    if (!ok) Log::Error("The stored reading statistics could not be read; they start again");
    return stats;
}

PreferenceResult ReadingStats::Save(PreferenceStore* prefs) const {
    if (!prefs) return {PreferenceResult::Code::Failed, "no preference store"};
    return prefs->SetString(PrefsKey, ToJson());
}

ReadingStats::Day ReadingStats::Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, so 127, 0 and 3 stand for 2027-01-03.
    return DayOf(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                 static_cast<unsigned>(local.tm_mday));
}

std::string ReadingStats::DateText(Day day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

ReadingStats::Day ReadingStats::ParseDate(const std::string& text) {
    int year = 0;
    unsigned month = 0, day = 0;
    char end = 0;
    // The %c must find nothing: a fourth conversion means text was left after the day.
    // "1970-01-5x" has ten characters but converts four, and "1970-1-5" already fails on length.
    if (text.size() != 10 ||
        std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &end) != 3)
        return -1;
    return DayOf(year, month, day);
}

}  // namespace kavlo
