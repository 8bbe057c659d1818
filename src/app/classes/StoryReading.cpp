/*
 * Settles everything about one story in the constructor: the document gives the list of episodes
 * and their page counts, then the profile's record fills in progress, stored pages and the episode
 * begun last. The lists run in parallel, one place per episode, and the fraction and state follow
 * from the record's sum. Next and EstimatedMinutes only read these members, so a later save shows
 * only in a newly made object.
 */
#include "app/classes/StoryReading.h"

#include <algorithm>
#include <cmath>

#include "app/classes/User.h"

namespace kavlo {

StoryReading::StoryReading(const User* user, const DocumentMap& story) {
    if (story.ContainsKey("episodes") && story.At("episodes").IsList()) {
        for (const Value& entry : story.At("episodes").AsList()) {
            if (!entry.IsMap()) continue;
            const DocumentMap& episode = entry.AsMap();
            const bool named = episode.ContainsKey("id") && episode.At("id").IsText();
            // An entry without a text id still takes a place, so the parallel lists keep equal
            // lengths.
            episodeIds_.push_back(named ? episode.At("id").AsText() : "");
            int32_t pages = 0;
            if (episode.ContainsKey("pages") && episode.At("pages").IsInteger() &&
                episode.At("pages").AsInteger() > 0)
                pages = static_cast<int32_t>(episode.At("pages").AsInteger());
            pages_.push_back(pages);
        }
    }
    progress_.assign(episodeIds_.size(), 0);
    storedPage_.assign(episodeIds_.size(), -1);
    const std::string id =
        story.ContainsKey("id") && story.At("id").IsText() ? story.At("id").AsText() : "";
    const Story* record = user && !id.empty() ? user->GetStory(id) : nullptr;
    if (!record) return;
    size_t begunOrder = 0;
    for (size_t i = 0; i < episodeIds_.size(); ++i) {
        for (size_t order = 0; order < record->episodes.size(); ++order) {
            const Episode& episode = record->episodes[order];
            if (episode.id != episodeIds_[i]) continue;
            progress_[i] = episode.progress;
            storedPage_[i] = episode.currentPage;
            // The document's count wins; the profile's only fills a gap.
            if (pages_[i] == 0 && episode.totalPages > 0) pages_[i] = episode.totalPages;
            // The place in the profile's list decides, not the place in the story: with story e1,
            // e2, e3 and records e3, e1, the result is e1.
            if (lastBegun_ < 0 || order >= begunOrder) {
                lastBegun_ = static_cast<int>(i);
                begunOrder = order;
            }
            break;
        }
    }
    // A story without episodes keeps the fraction 0 instead of dividing by zero. The cap matters
    // when the record's sum exceeds the document's episode count: 4.0 over 3 episodes gives 1.
    if (!episodeIds_.empty())
        fraction_ = std::min(1.0f, record->progress / static_cast<float>(episodeIds_.size()));
    if (fraction_ > FinishedAt)
        state_ = State::Finished;
    else if (record->progress > 0 || lastBegun_ >= 0)
        state_ = State::InProgress;
}

StoryReading::Resume StoryReading::Next() const {
    Resume resume;
    if (state_ == State::NotStarted || episodeIds_.empty()) return resume;
    if (state_ == State::Finished) {
        resume.page = 0;
        return resume;
    }
    const auto unfinished = [&](size_t i) { return progress_[i] <= FinishedAt; };
    if (lastBegun_ >= 0 && unfinished(static_cast<size_t>(lastBegun_))) {
        resume.episodeIndex = static_cast<size_t>(lastBegun_);
        return resume;
    }
    // The search wraps round: of four episodes with index 2 begun last and finished, it tries 3,
    // then 0, 1 and 2.
    const size_t after = lastBegun_ >= 0 ? static_cast<size_t>(lastBegun_) + 1 : 0;
    for (size_t i = after; i < episodeIds_.size(); ++i)
        if (unfinished(i)) {
            resume.episodeIndex = i;
            return resume;
        }
    for (size_t i = 0; i < after && i < episodeIds_.size(); ++i)
        if (unfinished(i)) {
            resume.episodeIndex = i;
            return resume;
        }
    return resume;
}

const char* StoryReading::ActionText() const {
    switch (state_) {
        case State::NotStarted:
            return "Start";
        case State::InProgress:
            return "Continue";
        case State::Finished:
            return "Read again";
    }
    return "Start";
}

int StoryReading::EstimatedMinutes() const {
    int64_t known = 0;
    size_t knownCount = 0;
    for (int32_t pages : pages_)
        if (pages > 0) {
            known += pages;
            ++knownCount;
        }
    if (knownCount == 0) return 0;
    const double average = static_cast<double>(known) / static_cast<double>(knownCount);
    // Pages 10, 20 and unknown: 30 known, 15 on average, so 45 pages, and 67.5 minutes round to
    // 68.
    const double pages =
        static_cast<double>(known) + average * static_cast<double>(pages_.size() - knownCount);
    return std::max(1, static_cast<int>(std::lround(pages * MinutesPerPage)));
}

std::string StoryReading::DurationText(int minutes) {
    if (minutes <= 0) return "";
    if (minutes < 60) return "About " + std::to_string(minutes) + " min";
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    // Whole hours drop the minutes: 120 gives "About 2 h".
    return "About " + std::to_string(hours) + " h" +
           (rest ? " " + std::to_string(rest) + " min" : std::string());
}

}  // namespace kavlo
