#pragma once

#include <string>
#include <vector>

#include "app/classes/Episode.h"
#include "platform/docstore/Value.h"

namespace kavlo {

// One story's progress inside the reader profile.
class Story {
  public:
    std::string id;                 // the story document's identifier
    float progress = 0;             // the SUM of the episodes' progress (three read episodes: 3.0)
    Timestamp readTime;             // time of the last progress save for this story
    std::vector<Episode> episodes;  // one record per episode, in the order first saved

    // The first record whose id equals episodeID exactly; none when absent. The pointer stays
    // valid until the episodes list changes.
    Episode* GetEpisode(const std::string& episodeID);
    const Episode* GetEpisode(const std::string& episodeID) const;

    // Finds or appends the episode record, sets readTime to now, saves the episode's page and
    // page count, and sets progress to the sum of the episodes' fractions (single precision, in
    // list order, from 0). A page count of 0 or less changes nothing (an error line) and gives
    // false.
    bool SaveProgress(const std::string& episodeID, int32_t page, int32_t totalPages);

    bool operator==(const Story&) const = default;
};

}  // namespace kavlo
