/*
 * Translates reading milestones and app entry points into single analytics events. The public
 * methods differ in event name and value and pass through two small helpers, one for text and one
 * for numbers, which do nothing without an analytics service. The identifier travels as the
 * parameter's name, not its value. Opening a notification for a story is the one case that carries
 * a time, formatted by LongTimeText in a locale loaded once.
 */
#include "app/managers/EventsManager.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/analytics/AnalyticsService.h"
#include "platform/services/Platform.h"

namespace kavlo {

namespace {

// The locale the environment names, loaded once; the classic one when it names none that is
// installed.
const std::locale& CurrentLocale() {
    static const std::locale locale = [] {
        try {
            // The empty name selects the environment's locale; the constructor throws when that
            // locale is not installed, hence the fallback.
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

void LogText(AnalyticsService* analytics, const char* name, const std::string& parameter,
             const std::string& value) {
    if (analytics) analytics->LogEvent(name, parameter, value);
}

void LogNumber(AnalyticsService* analytics, const char* name, const std::string& parameter,
               float value) {
    if (analytics) analytics->LogEvent(name, parameter, static_cast<double>(value));
}

}  // namespace

std::string EventsManager::LongTimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // Fills the caller's own struct, unlike localtime, whose result sits in a buffer shared by the
    // process.
    localtime_r(&seconds, &local);
    std::ostringstream text;
    // Must come before the output, because %X takes its format from the stream's locale. In the
    // classic locale five past two in the afternoon gives "14:05:00".
    text.imbue(CurrentLocale());
    text << std::put_time(&local, "%X");
    return text.str();
}

void EventsManager::StoryStarted(const std::string& storyID) {
    LogText(services().analytics, "story_start", storyID, "start");
}

void EventsManager::StoryResume(const std::string& storyID) {
    LogText(services().analytics, "story_resume", storyID, "resume");
}

void EventsManager::StoryProgress(const std::string& storyID, float progress) {
    LogNumber(services().analytics, "story_progress", storyID, progress);
}

void EventsManager::StoryComplete(const std::string& storyID) {
    LogText(services().analytics, "story_complete", storyID, "complete");
}

void EventsManager::EpisodeStarted(const std::string& episodeID) {
    LogText(services().analytics, "episode_start", episodeID, "start");
}

void EventsManager::EpisodeResume(const std::string& episodeID) {
    LogText(services().analytics, "episode_resume", episodeID, "resume");
}

void EventsManager::EpisodeProgress(const std::string& episodeID, float progress) {
    LogNumber(services().analytics, "episode_progress", episodeID, progress);
}

void EventsManager::EpisodeComplete(const std::string& episodeID) {
    LogText(services().analytics, "episode_complete", episodeID, "complete");
}

void EventsManager::NotificationOpen(const std::string& storyID) {
    // With no story there is no identifier to name a parameter, so the event is logged bare and
    // under a different name.
    if (storyID.empty()) {
        if (AnalyticsService* analytics = services().analytics)
            analytics->LogEvent("notification_open");
        return;
    }
    LogText(services().analytics, "notification_story", storyID,
            LongTimeText(std::chrono::system_clock::now()));
}

void EventsManager::DeeplinkStory(const std::string& storyID) {
    // Shares the value "start" with StoryStarted; the event name alone tells the two apart.
    LogText(services().analytics, "deeplink_story", storyID, "start");
}

}  // namespace kavlo
