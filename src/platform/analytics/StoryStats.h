#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/analytics/EventLog.h"
#include "platform/docstore/DocumentStore.h"

namespace kavlo {

// Which stories list each episode id: episode events name only their episode, so the stats
// learn the story from the catalogue. An id listed by several stories counts for each.
using EpisodeStories = std::map<std::string, std::vector<std::string>>;

// Reads the "episodes" list of each story document (entries' "id" texts). Entries without a
// text "id" are skipped.
EpisodeStories EpisodeStoriesFromCatalogue(const std::vector<DocumentSnapshot>& stories);

// One story's figures. Story events (story_start, story_resume, story_progress,
// story_complete, notification_story, deeplink_story) name the story as their parameter;
// episode events (episode_start, episode_resume, episode_progress, episode_complete) count for
// the stories that list the episode.
struct StoryStats {
    std::string storyId;
    std::map<std::string, int64_t> eventCounts;  // event name -> events
    int64_t startedReaders = 0;                  // installs that logged story_start for it
    int64_t resumedReaders = 0;                  // ... story_resume
    int64_t completedReaders = 0;                // ... story_complete
};

struct StoryStatsReport {
    int64_t readers = 0;              // distinct installs in the whole log
    std::vector<StoryStats> stories;  // ordered by story id
    // Events that name no known story (notification_open, episodes no story lists, names
    // the app does not log): event name -> events. Empty when one story was asked for.
    std::map<std::string, int64_t> otherEvents;

    // `readersOfStory` as a fraction of every reader; 0 for an empty log.
    double ShareOfReaders(int64_t readersOfStory) const;
};

// `onlyStory`: keep that story alone (it is listed, with zeros, even when nothing names it).
StoryStatsReport BuildStoryStats(const EventSummary& summary, const EpisodeStories& episodes,
                                 const std::optional<std::string>& onlyStory = std::nullopt);

// The report as the publishing tool prints it.
std::string FormatStoryStats(const StoryStatsReport& report);

}  // namespace kavlo
