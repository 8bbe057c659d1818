/*
 * Checks the calendar arithmetic, daily tallies and stored text of ReadingStats, and the rule by
 * which ReadingTimer turns elapsed time into counted reading time. Days are whole numbers that can
 * be added to and subtracted from, so the cases are offsets from one fixed Sunday and do not
 * depend on the date of the run. The timer cases replay a list of events on a fresh timer and add
 * up what its Advance calls return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/classes/ReadingStats.h"
#include "app/classes/ReadingTimer.h"

namespace kavlo {
namespace {

// The Monday of this Sunday's week is six days earlier, in the previous month and year, so week
// arithmetic has to cross both boundaries.
const ReadingStats::Day kSunday = ReadingStats::ParseDate("2027-01-03");

TEST(ReadingStats, DatesAndWeeksFollowTheCalendar) {
    EXPECT_EQ(ReadingStats::ParseDate("1970-01-01"), 0);
    EXPECT_EQ(ReadingStats::DateText(kSunday), "2027-01-03");
    EXPECT_EQ(ReadingStats::DateText(ReadingStats::ParseDate("2028-02-29")), "2028-02-29");
    // 2027 is not a leap year, there is no month 13, and months and days need two digits with
    // nothing after them. Failure is -1, since 0 is already a valid day.
    for (const char* bad : {"2027-02-29", "2027-13-01", "2027-1-3", "yesterday", "2027-01-03x", ""})
        EXPECT_EQ(ReadingStats::ParseDate(bad), -1) << bad;
    const ReadingStats::Day monday = ReadingStats::ParseDate("2026-12-28");
    EXPECT_EQ(ReadingStats::MondayOf(kSunday), monday);
    EXPECT_EQ(ReadingStats::MondayOf(monday), monday);
    EXPECT_EQ(ReadingStats::MondayOf(monday + 7), monday + 7);
}

TEST(ReadingStats, DaysInARowEndTodayOrYesterday) {
    struct Case {
        const char* name;
        std::vector<int> daysRead;  // relative to today
        int expected;
    };
    const std::vector<Case> cases = {
        {"nothing read", {}, 0},
        {"only today", {0}, 1},
        {"yesterday, not yet today", {-1}, 1},
        {"three days up to today", {-2, -1, 0}, 3},
        {"three days up to yesterday", {-3, -2, -1}, 3},
        {"a gap breaks the run", {-4, -3, -1, 0}, 2},
        {"the day before yesterday only", {-2}, 0},
    };
    for (const Case& c : cases) {
        ReadingStats stats;
        // A single page is enough to make a day count as read.
        for (int d : c.daysRead) stats.AddPage(kSunday + d);
        EXPECT_EQ(stats.DaysInARow(kSunday), c.expected) << c.name;
    }
}

TEST(ReadingStats, TheWeekAndTheTotalsAddUpTheDays) {
    ReadingStats stats;
    stats.AddSeconds(kSunday - 7, 100);  // the week before
    stats.AddSeconds(kSunday - 6, 30);   // this Monday
    stats.AddSeconds(kSunday, 12.5);
    stats.AddSeconds(kSunday, 0.25);
    stats.AddSeconds(kSunday, -5);  // nothing
    stats.AddPage(kSunday);
    stats.AddEpisodeFinished(kSunday);
    stats.AddStoryFinished(kSunday - 7);
    // Slot 0 is Monday (kSunday - 6) and slot 6 is Sunday, where 12.5 + 0.25 gives 12.75. The 100
    // seconds of kSunday - 7 fall outside the week but stay in the total: 100 + 30 + 12.75 =
    // 142.75.
    const auto week = stats.Week(kSunday);
    EXPECT_DOUBLE_EQ(week[0].seconds, 30);
    EXPECT_DOUBLE_EQ(week[6].seconds, 12.75);
    for (int i = 1; i < 6; ++i) EXPECT_TRUE(week[i].Empty()) << i;
    const auto total = stats.Total();
    EXPECT_DOUBLE_EQ(total.seconds, 142.75);
    EXPECT_EQ(total.pages, 1);
    EXPECT_EQ(total.episodesFinished, 1);
    EXPECT_EQ(total.storiesFinished, 1);
}

TEST(ReadingStats, TheStoredFormReadsBackAndBadTextGivesNothing) {
    ReadingStats stats;
    // The many decimals check that the text form keeps enough digits to give the same number back.
    stats.AddSeconds(kSunday, 61.123456789);
    stats.AddPage(kSunday);
    stats.AddPage(kSunday - 400);
    stats.AddStoryFinished(kSunday - 1);
    bool ok = false;
    const ReadingStats back = ReadingStats::FromJson(stats.ToJson(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.ToJson(), stats.ToJson());
    EXPECT_DOUBLE_EQ(back.On(kSunday).seconds, 61.123456789);
    EXPECT_EQ(back.On(kSunday - 400).pages, 1);
    EXPECT_EQ(back.On(kSunday - 1).storiesFinished, 1);

    // One bad field in one day is enough to refuse the whole text.
    for (const std::string bad : {"", "[]", "{}", R"({"days":[]})", R"({"days":{"3 Jan":{}}})",
                                  R"({"days":{"2027-01-03":{"pages":"4"}}})",
                                  R"({"days":{"2027-01-03":{"seconds":-1}}})", "{\"days\":{"}) {
        // Set back to true each time, so that a false afterwards can only come from this call.
        ok = true;
        EXPECT_TRUE(ReadingStats::FromJson(bad, &ok).Total().Empty()) << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

// Frame times handed to the timer, and acts between them; what is counted.
TEST(ReadingTimer, CountsWhileShownUpToTheIdleLimitAfterTheLastAct) {
    struct Step {
        char what;  // 's' shown, 'h' hidden, 'a' acted, 't' time passes
        // Read only for 't' steps; the other events take no time.
        double seconds;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double expected;
    };
    // The idle limit is 180 seconds, counted from the last act or from being shown. With 170 then
    // 20 seconds, only 10 of the second step count. After 500 idle seconds give 180, an act opens
    // a new allowance and the next 10 make 190.
    const std::vector<Case> cases = {
        {"not shown counts nothing", {{'t', 50}}, 0},
        {"shown and reading", {{'s', 0}, {'t', 20}, {'a', 0}, {'t', 30}}, 50},
        {"idle past the limit", {{'s', 0}, {'t', 100}, {'t', 100}}, 180},
        {"the limit falls inside one step", {{'s', 0}, {'t', 170}, {'t', 20}}, 180},
        {"an act after idling counts again", {{'s', 0}, {'t', 500}, {'a', 0}, {'t', 10}}, 190},
        {"hidden stops the count", {{'s', 0}, {'t', 10}, {'h', 0}, {'t', 60}}, 10},
        {"shown again", {{'s', 0}, {'t', 10}, {'h', 0}, {'t', 60}, {'s', 0}, {'t', 5}}, 15},
        {"time that runs back counts nothing", {{'s', 0}, {'t', -3}}, 0},
    };
    for (const Case& c : cases) {
        ReadingTimer timer;
        double counted = 0;
        for (const Step& step : c.steps) {
            if (step.what == 's') timer.Shown();
            if (step.what == 'h') timer.Hidden();
            if (step.what == 'a') timer.Acted();
            if (step.what == 't') counted += timer.Advance(step.seconds);
        }
        EXPECT_DOUBLE_EQ(counted, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kavlo
