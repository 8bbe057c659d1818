#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/docstore/Value.h"

namespace kavlo {

class User;

// What the reader has done with one story: read from the profile and the story's document at
// the moment it is made (it keeps copies, so it outlives both).
//
// The fraction read is the profile's sum of episode fractions over the story's episode count,
// as the tiles' bars show it. A story is finished once that fraction is above FinishedAt, the
// rule that also asks for a rating when the reader comes back from its last page; it is
// started once any of it is recorded.
//
// Where "Start" / "Continue" opens: the episode begun last (the profile keeps its episodes in
// the order first read) at its stored page while it is not finished; else the next unfinished
// episode after it, else the first unfinished one; a finished story opens its first episode at
// its first page ("Read again"). A story never read opens its first episode.
class StoryReading {
  public:
    enum class State { NotStarted, InProgress, Finished };
    static constexpr float FinishedAt = 0.99f;
    // Reading speed behind the estimate: an A5 page of the typeset episodes holds about 300
    // words, read at about 200 a minute.
    static constexpr float MinutesPerPage = 1.5f;

    // Where the story opens: the index of the episode in the story's "episodes" and the page
    // (-1: the page stored in the profile; 0: the first).
    struct Resume {
        size_t episodeIndex = 0;
        int32_t page = -1;
    };

    // `user` may be null (no profile yet): nothing read.
    StoryReading(const User* user, const DocumentMap& story);

    size_t EpisodeCount() const { return episodeIds_.size(); }
    float Fraction() const { return fraction_; }
    State state() const { return state_; }
    bool Finished() const { return state_ == State::Finished; }
    Resume Next() const;
    // "Start", "Continue" or "Read again".
    const char* ActionText() const;

    // The minutes the whole story takes to read: each episode's page count (its "pages" in the
    // document, else the count the profile learnt when it was opened) times MinutesPerPage,
    // an episode of unknown length counted as long as the known ones on average. 0 when no
    // episode's length is known.
    int EstimatedMinutes() const;
    // "About 25 min", "About 2 h 5 min"; "" for 0.
    static std::string DurationText(int minutes);

  private:
    std::vector<std::string> episodeIds_;
    std::vector<int32_t> pages_;       // 0: not known
    std::vector<float> progress_;      // per episode, from the profile
    std::vector<int32_t> storedPage_;  // per episode; -1: no record
    int lastBegun_ = -1;               // index of the episode begun last
    float fraction_ = 0;
    State state_ = State::NotStarted;
};

}  // namespace kavlo
