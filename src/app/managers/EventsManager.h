#pragma once

#include <chrono>
#include <string>

#include "app/util/SingeltonBase.h"

namespace kavlo {

// Turns the reader's progress and the app's entry points into analytics events. Stateless: each
// operation logs exactly one event with the analytics service and returns. An event carries at
// most one parameter, whose NAME is the story's or episode's identifier (passed unchanged) and
// whose value is a fixed word, the progress fraction or a time text. Without an analytics
// service nothing is logged. Main thread.
class EventsManager : public SingeltonBase<EventsManager> {
  public:
    void StoryStarted(const std::string& storyID);
    void StoryResume(const std::string& storyID);
    // The 32-bit fraction is widened to a 64-bit float, not rounded.
    void StoryProgress(const std::string& storyID, float progress);
    void StoryComplete(const std::string& storyID);
    void EpisodeStarted(const std::string& episodeID);
    void EpisodeResume(const std::string& episodeID);
    void EpisodeProgress(const std::string& episodeID, float progress);
    void EpisodeComplete(const std::string& episodeID);
    // Empty id: "notification_open" without a parameter. Otherwise "notification_story" with the
    // device's local time of day as the current locale's long time text.
    void NotificationOpen(const std::string& storyID);
    void DeeplinkStory(const std::string& storyID);

    // The local time of day of `when` as the long time text of the process's locale (the one
    // the environment names through LC_ALL, LC_TIME or LANG; the classic one when that cannot be
    // loaded).
    static std::string LongTimeText(std::chrono::system_clock::time_point when);
};

}  // namespace kavlo
