/*
 * Looks up episode records within one story and records reading progress on them, keeping the
 * story's total in step.
 */
#include "app/classes/Story.h"

#include "platform/log/Log.h"

namespace kavlo {

Episode* Story::GetEpisode(const std::string& episodeID) {
    for (auto& episode : episodes)
        if (episode.id == episodeID) return &episode;
    return nullptr;
}

const Episode* Story::GetEpisode(const std::string& episodeID) const {
    return const_cast<Story*>(this)->GetEpisode(episodeID);
}

bool Story::SaveProgress(const std::string& episodeID, int32_t page, int32_t totalPages) {
    if (totalPages <= 0) {
        Log::Error(
            "Progress of story {0}, episode {1} not saved: the page count {2} is not "
            "positive",
            id, episodeID, totalPages);
        return false;
    }
    Episode* episode = GetEpisode(episodeID);
    if (!episode) {
        // A record not seen before joins the end of the list, and the pointer is taken only
        // afterwards because growing the list can move its records.
        episodes.push_back(Episode{});
        episode = &episodes.back();
        episode->id = episodeID;
    }
    readTime = Timestamp::Now();
    episode->SaveProgress(page, totalPages);
    // Summed afresh, so rereading an episode replaces its share: 0.5 and 1.0 give 1.5.
    float sum = 0;
    for (const auto& e : episodes) sum += e.progress;
    progress = sum;
    return true;
}

}  // namespace kavlo
