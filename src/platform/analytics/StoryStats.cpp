/*
 * Turns the log's summary into figures for each story and prints them. The stories' documents are
 * first inverted into a map from episode id to the stories listing it; this must happen before the
 * figures are built, because episode events are credited through that map. Building then walks the
 * summary's counts once, finds the owners of each count and adds to their figures, or to a
 * separate tally when there are none. Formatting reads the finished report without changing it.
 */
#include "platform/analytics/StoryStats.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace kavlo {
namespace {

const std::set<std::string, std::less<>> StoryEvents = {"story_start",        "story_resume",
                                                        "story_progress",     "story_complete",
                                                        "notification_story", "deeplink_story"};
const std::set<std::string, std::less<>> EpisodeEvents = {"episode_start", "episode_resume",
                                                          "episode_progress", "episode_complete"};

// The order events are printed in: the reader's road, then the entry points.
const std::vector<std::string> PrintOrder = {
    "story_start",        "story_resume",   "story_progress",   "story_complete",
    "episode_start",      "episode_resume", "episode_progress", "episode_complete",
    "notification_story", "deeplink_story", "notification_open"};

}  // namespace

EpisodeStories EpisodeStoriesFromCatalogue(const std::vector<DocumentSnapshot>& stories) {
    EpisodeStories map;
    for (const auto& story : stories) {
        // The presence test comes first, so At is asked only for a field that exists. A story
        // whose field is absent or is not a list adds nothing to the map.
        if (!story.fields.ContainsKey("episodes") || !story.fields.At("episodes").IsList())
            continue;
        for (const auto& entry : story.fields.At("episodes").AsList()) {
            if (!entry.IsMap() || !entry.AsMap().ContainsKey("id")) continue;
            const Value& id = entry.AsMap().At("id");
            if (!id.IsText()) continue;
            auto& owners = map[id.AsText()];
            // A story that lists an id twice is kept once, or BuildStoryStats would add each of
            // that episode's counts to it twice. If s1 and s2 both list e1, the entry for e1
            // becomes {s1, s2}.
            if (std::find(owners.begin(), owners.end(), story.id) == owners.end())
                owners.push_back(story.id);
        }
    }
    return map;
}

// The casts keep the fraction: 1 of 4 readers gives 0.25, where integer division would give 0.
double StoryStatsReport::ShareOfReaders(int64_t readersOfStory) const {
    return readers > 0 ? static_cast<double>(readersOfStory) / static_cast<double>(readers) : 0;
}

StoryStatsReport BuildStoryStats(const EventSummary& summary, const EpisodeStories& episodes,
                                 const std::optional<std::string>& onlyStory) {
    StoryStatsReport report;
    report.readers = summary.installs;
    std::map<std::string, StoryStats> stories;
    // Creates the entry on first use, with zero figures, and returns a reference into the map so
    // that later additions reach the stored figures.
    auto story = [&](const std::string& id) -> StoryStats& {
        auto& s = stories[id];
        s.storyId = id;
        return s;
    };
    if (onlyStory) story(*onlyStory);

    for (const auto& count : summary.counts) {
        std::vector<std::string> owners;
        // An event from either set that has no parameter matches neither branch, so its owners
        // stay empty.
        if (count.parameterName && StoryEvents.count(count.eventName)) {
            owners.push_back(*count.parameterName);
        } else if (count.parameterName && EpisodeEvents.count(count.eventName)) {
            if (auto it = episodes.find(*count.parameterName); it != episodes.end())
                owners = it->second;
        }
        if (onlyStory)
            owners.erase(std::remove_if(owners.begin(), owners.end(),
                                        [&](const std::string& id) { return id != *onlyStory; }),
                         owners.end());
        // An episode absent from the catalogue also ends here. With a single story asked for, the
        // filter above empties the owners of other stories' events too, so they must not be
        // tallied as naming no story.
        if (owners.empty()) {
            if (!onlyStory) report.otherEvents[count.eventName] += count.events;
            continue;
        }
        // An episode shared by two stories credits both in full: 5 events add 5 to each, so the
        // stories' event counts can sum to more than the log holds.
        for (const auto& id : owners) {
            StoryStats& s = story(id);
            s.eventCounts[count.eventName] += count.events;
            // Story events are grouped by story, so their install counts are exact per story.
            if (count.eventName == "story_start") s.startedReaders = count.installs;
            if (count.eventName == "story_resume") s.resumedReaders = count.installs;
            if (count.eventName == "story_complete") s.completedReaders = count.installs;
        }
    }
    // The map iterates in id order, which gives the report its ordering.
    for (auto& [id, s] : stories) report.stories.push_back(std::move(s));
    return report;
}

std::string FormatStoryStats(const StoryStatsReport& report) {
    auto percent = [&](int64_t n) {
        return fmt::format("{:.1f}%", 100 * report.ShareOfReaders(n));
    };
    auto events = [](const std::map<std::string, int64_t>& counts) {
        std::string text;
        auto add = [&](const std::string& name, int64_t n) {
            text += fmt::format("    {:<20} {}\n", name, n);
        };
        // Known names come first in their fixed order, and the second loop adds the remaining ones
        // alphabetically, so a name missing from PrintOrder is still printed.
        for (const auto& name : PrintOrder)
            if (auto it = counts.find(name); it != counts.end()) add(name, it->second);
        for (const auto& [name, n] : counts)
            if (std::find(PrintOrder.begin(), PrintOrder.end(), name) == PrintOrder.end())
                add(name, n);
        return text;
    };
    std::string out = fmt::format("Readers: {}\n", report.readers);
    for (const auto& s : report.stories) {
        out += fmt::format("\nStory {}\n", s.storyId);
        out += fmt::format("  started by   {} readers ({})\n", s.startedReaders,
                           percent(s.startedReaders));
        out += fmt::format("  resumed by   {} readers ({})\n", s.resumedReaders,
                           percent(s.resumedReaders));
        out += fmt::format("  completed by {} readers ({})\n", s.completedReaders,
                           percent(s.completedReaders));
        out += "  events:\n" +
               (s.eventCounts.empty() ? std::string("    none\n") : events(s.eventCounts));
    }
    if (!report.otherEvents.empty())
        out += "\nEvents naming no story:\n" + events(report.otherEvents);
    return out;
}

}  // namespace kavlo
