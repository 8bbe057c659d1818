/*
 * Starts from a copy of the local profile and folds the remote one into it, first the stories and
 * then the wish list, leaving both inputs unchanged. Read times are collected in a vector parallel
 * to the story list, written back to the records and to the merged changes, and then used to sort.
 * Whatever the merge does not assign stays as the local copy had it.
 */
#include "app/classes/ProfileMerge.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kavlo {

namespace {

// The result points into the vector, so it is valid only until the next push_back; MergeEpisodes
// is done with it by then.
Episode* FindEpisode(std::vector<Episode>& episodes, const std::string& id, size_t hint) {
    // Both copies usually list a story's episodes in the same order: try that place first.
    if (hint < episodes.size() && episodes[hint].id == id) return &episodes[hint];
    for (auto& episode : episodes)
        if (episode.id == id) return &episode;
    return nullptr;
}

void MergeEpisodes(Story& into, const Story& other) {
    for (size_t i = 0; i < other.episodes.size(); ++i) {
        const Episode& theirs = other.episodes[i];
        Episode* ours = FindEpisode(into.episodes, theirs.id, i);
        // The whole record is taken, so page, page count and fraction stay from one copy: page 12
        // here against 9 there keeps all of ours.
        if (!ours)
            into.episodes.push_back(theirs);
        else if (theirs.currentPage > ours->currentPage)
            *ours = theirs;
    }
    // A plain sum and not an average: episodes at 1.0 and 0.5 give the story 1.5.
    float sum = 0;
    for (const auto& episode : into.episodes) sum += episode.progress;
    into.progress = sum;
}

// No recorded change counts as the zero time, so a later recorded change on the other side beats
// it and two missing ones tie.
Timestamp WishTime(const ProfileChanges& changes, const std::string& id) {
    auto it = changes.wishlist.find(id);
    return it == changes.wishlist.end() ? Timestamp{} : it->second.time;
}

}  // namespace

User ProfileMerge::Merge(const User& local, const User& remote) {
    User merged = local;

    // Stories and episodes. The index points into the records' own ids, so the list must not
    // move while it is in use.
    merged.stories.reserve(merged.stories.size() + remote.stories.size());
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(merged.stories.size() + remote.stories.size());
    for (size_t i = 0; i < merged.stories.size(); ++i) index.emplace(merged.stories[i].id, i);
    std::vector<Timestamp> times(merged.stories.size());
    for (size_t i = 0; i < merged.stories.size(); ++i)
        times[i] = local.changes.ReadTime(merged.stories[i].id, merged.stories[i].readTime);
    for (const auto& theirs : remote.stories) {
        const Timestamp theirTime = remote.changes.ReadTime(theirs.id, theirs.readTime);
        auto it = index.find(theirs.id);
        if (it == index.end()) {
            merged.stories.push_back(theirs);
            times.push_back(theirTime);
            // Stories added from the remote side are indexed too, so a repeated id merges into the
            // first record. The key views the id of the copy in merged, not the remote one.
            index.emplace(merged.stories.back().id, merged.stories.size() - 1);
            continue;
        }
        MergeEpisodes(merged.stories[it->second], theirs);
        times[it->second] = std::max(times[it->second], theirTime);
    }
    for (size_t i = 0; i < merged.stories.size(); ++i) {
        merged.stories[i].readTime = times[i];
        // A zero time means no read is known, so no entry is made for it.
        if (times[i] != Timestamp{}) merged.changes.readTimes[merged.stories[i].id] = times[i];
    }
    std::vector<size_t> order(merged.stories.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Positions are sorted instead of stories because times is indexed by the unsorted position.
    // Times 5, 9, 5 give the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return times[a] > times[b]; });
    std::vector<Story> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(std::move(merged.stories[i]));
    merged.stories = std::move(sorted);

    // The wish list.
    const std::unordered_set<std::string_view> ours(local.wishlish.begin(), local.wishlish.end());
    const std::unordered_set<std::string_view> theirs(remote.wishlish.begin(),
                                                      remote.wishlish.end());
    // Liked here at 10 s and removed there at 20 s gives false; with equal times, being on either
    // list is enough.
    auto liked = [&](const std::string& id) {
        const Timestamp ourTime = WishTime(local.changes, id);
        const Timestamp theirTime = WishTime(remote.changes, id);
        if (ourTime > theirTime) return ours.count(id) > 0;
        if (theirTime > ourTime) return theirs.count(id) > 0;
        return ours.count(id) > 0 || theirs.count(id) > 0;
    };
    merged.wishlish.clear();
    for (const auto& id : local.wishlish)
        if (liked(id)) merged.wishlish.push_back(id);
    for (const auto& id : remote.wishlish)
        if (!ours.count(id) && liked(id)) merged.wishlish.push_back(id);
    for (const auto& [id, change] : remote.changes.wishlist) {
        // emplace leaves an existing local entry alone, so the remote change replaces it only when
        // strictly later.
        auto [it, added] = merged.changes.wishlist.emplace(id, change);
        if (!added && change.time > it->second.time) it->second = change;
    }
    return merged;
}

}  // namespace kavlo
