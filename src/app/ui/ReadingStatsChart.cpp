/*
 * Turns a week of reading seconds into bar heights, colours and labels, and words the totals
 * beneath them. Show pulls fresh numbers from the statistics on each call and keeps no copy of
 * them; the two static text builders work on their arguments alone. Widgets left unwired are
 * skipped one by one.
 */
#include "app/ui/ReadingStatsChart.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace kavlo {

namespace {

// Exactly 1 takes the singular, so 0 gives "0 pages turned".
std::string Counted(int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Fractions are cut off, not rounded: 59.9 gives "59 s" and 119 gives "1 min". 3900 is 65 minutes,
// hence "1 h 5 min".
std::string ReadingStatsChart::DurationText(double seconds) {
    if (seconds < 60) return std::to_string(static_cast<int>(std::floor(seconds))) + " s";
    const int minutes = static_cast<int>(std::floor(seconds / 60));
    if (minutes < 60) return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string ReadingStatsChart::TotalsText(const ReadingStats::Counts& total, int32_t daysInARow) {
    return Counted(total.pages, "page turned", "pages turned") + " · " +
           Counted(total.episodesFinished, "episode finished", "episodes finished") + " · " +
           Counted(total.storiesFinished, "story finished", "stories finished") + "\n" +
           Counted(daysInARow, "day in a row", "days in a row");
}

void ReadingStatsChart::Show(const ReadingStats& stats, ReadingStats::Day today) {
    const auto week = stats.Week(today);
    // The longest day sets the scale: if it has 3600 s and barMaxHeight is 80, a day of 900 s gets
    // a height of 20.
    double longest = 0, weekSeconds = 0;
    for (const auto& day : week) {
        longest = std::max(longest, day.seconds);
        weekSeconds += day.seconds;
    }
    const ReadingStats::Day monday = ReadingStats::MondayOf(today);
    for (size_t i = 0; i < week.size() && i < bars.size(); ++i) {
        Image* bar = bars[i].get();
        if (!bar) continue;
        // A day without reading keeps a thin line, so the week's seven days still show.
        const float height =
            longest > 0
                ? std::max(2.0f, static_cast<float>(week[i].seconds / longest) * barMaxHeight)
                : 2.0f;
        RectTransform* rect = bar->object().GetComponent<RectTransform>();
        if (rect) rect->sizeDelta = {rect->sizeDelta.x, week[i].seconds > 0 ? height : 2.0f};
        bar->color = monday + static_cast<int32_t>(i) == today ? todayColor : barColor;
        if (i < minuteLabels.size() && minuteLabels[i]) {
            // Rounds to the nearest minute, unlike DurationText: 90 s is labelled "2" here but
            // reads "1 min" there.
            const int minutes = static_cast<int>(std::lround(week[i].seconds / 60));
            minuteLabels[i]->text = week[i].seconds > 0 ? std::to_string(minutes) : "";
        }
    }
    if (weekText)
        weekText->text = weekSeconds > 0 ? "This week: " + DurationText(weekSeconds)
                                         : "Nothing read this week yet";
    if (totalsText) totalsText->text = TotalsText(stats.Total(), stats.DaysInARow(today));
}

}  // namespace kavlo
