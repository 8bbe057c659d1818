#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "platform/prefs/PreferenceStore.h"

namespace kavlo {

// The reader's statistics on this device, one record a local calendar day: seconds read, pages
// turned, episodes and stories finished. Kept in the preference store under a key of their own
// ("readingStats"), beside the profile and never inside it; they are not synced, so every
// device counts only what was read on it and nothing is counted twice.
class ReadingStats {
  public:
    static constexpr const char* PrefsKey = "readingStats";
    // A day is its number counted from 1970-01-01 (the reader's local calendar).
    using Day = int32_t;

    struct Counts {
        double seconds = 0;
        int32_t pages = 0;
        int32_t episodesFinished = 0;
        int32_t storiesFinished = 0;
        bool Empty() const {
            return seconds <= 0 && pages == 0 && episodesFinished == 0 && storiesFinished == 0;
        }
    };

    void AddSeconds(Day day, double seconds);
    void AddPage(Day day);
    void AddEpisodeFinished(Day day);
    void AddStoryFinished(Day day);

    Counts On(Day day) const;
    Counts Total() const;
    // Days with reading, one after another, that end today or, when nothing was read yet today,
    // yesterday (a streak is not broken before the day is over); 0 when neither was a reading day.
    int32_t DaysInARow(Day today) const;
    // The week (Monday first) that holds `day`.
    std::array<Counts, 7> Week(Day day) const;
    static Day MondayOf(Day day);

    // {"days":{"2027-01-03":{"seconds":61.5,"pages":4,"episodes":1,"stories":0}, ...}}.
    std::string ToJson() const;
    // Text that is not this form gives empty statistics and `ok` false (nothing is thrown).
    static ReadingStats FromJson(const std::string& text, bool* ok = nullptr);

    // The stored statistics (empty when none are stored or they cannot be read, which is logged).
    static ReadingStats Load(const PreferenceStore* prefs);
    PreferenceResult Save(PreferenceStore* prefs) const;

    // Today in the local calendar.
    static Day Today();
    static std::string DateText(Day day);
    // -1 for text that is not a valid YYYY-MM-DD date.
    static Day ParseDate(const std::string& text);

  private:
    std::map<Day, Counts> days_;
};

}  // namespace kavlo
