#pragma once

#include <string>
#include <vector>

#include "app/classes/ReadingStats.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class Image;
class Text;

// The profile's reading statistics: this week as seven bars (Monday first, the height of each
// the minutes read that day against the week's longest day, today in the accent colour), the
// week's time, and the totals with the days in a row.
class ReadingStatsChart : public ComponentBase<ReadingStatsChart> {
  public:
    // Scene wiring: seven bars whose pivot is at their bottom, so a height grows them upwards.
    std::vector<Ref<Image>> bars;
    std::vector<Ref<Text>> minuteLabels;  // over each bar: "12" (minutes), empty for none
    Ref<Text> weekText;                   // "This week: 1 h 5 min"
    Ref<Text> totalsText;                 // pages, episodes, stories, days in a row
    float barMaxHeight = 80;
    Color barColor;
    Color todayColor;

    void Show(const ReadingStats& stats, ReadingStats::Day today);

    // "45 s", "12 min", "1 h 5 min".
    static std::string DurationText(double seconds);
    // "34 pages turned · 2 episodes finished · 1 story finished", then "3 days in a row" below.
    static std::string TotalsText(const ReadingStats::Counts& total, int32_t daysInARow);
};

}  // namespace kavlo
