#include "app/classes/ProfileMerge.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kavlo {

namespace {

const Episode* FindEpisode(const std::vector<Episode>& episodes, const std::string& id,
                           size_t hint) {
    // Both copies usually list a story's episodes in the same order: try that place first.
    if (hint < episodes.size() && episodes[hint].id == id) return &episodes[hint];
    for (const auto& episode : episodes)
        if (episode.id == id) return &episode;
    return nullptr;
}

bool Finished(const Episode& e) {
    return e.progress >= 1.0f || (e.totalPages > 0 && e.currentPage + 1 >= e.totalPages);
}

// One episode read on both sides. With one page count the further page wins. With two (the
// episode was published again) the count of the side that read the story later is the
// episode's now (equal times: the larger count), and the larger fraction read is carried into
// it, rounded up to a whole page, so that nothing goes backwards; a finished episode stays
// finished. The same two records give the same result whichever side merges.
Episode MergeEpisode(const Episode& ours, const Episode& theirs, int theirsNewer) {
    if (ours.totalPages == theirs.totalPages || ours.totalPages <= 0 || theirs.totalPages <= 0) {
        if (theirs.currentPage != ours.currentPage)
            return theirs.currentPage > ours.currentPage ? theirs : ours;
        return theirs.progress > ours.progress ? theirs : ours;
    }
    if (theirsNewer == 0) theirsNewer = theirs.totalPages > ours.totalPages ? 1 : -1;
    const Episode& newer = theirsNewer > 0 ? theirs : ours;
    Episode merged = newer;
    const int32_t total = newer.totalPages;
    if (Finished(ours) || Finished(theirs)) {
        merged.currentPage = total - 1;
        merged.progress = 1.0f;
        return merged;
    }
    const double fraction = std::max(ours.progress, theirs.progress);
    const int32_t page = std::clamp(static_cast<int32_t>(std::ceil(fraction * total - 1e-4)) - 1,
                                    newer.currentPage, total - 1);
    merged.currentPage = page;
    merged.progress = static_cast<float>(page + 1) / static_cast<float>(total);
    return merged;
}

// The episodes in the other copy's order (the service's: every device then ends with the same
// order), then those only this copy has, in its order.
void MergeEpisodes(Story& into, const Story& ours, const Story& theirs, int theirsNewer) {
    into.episodes.clear();
    into.episodes.reserve(theirs.episodes.size() + ours.episodes.size());
    for (size_t i = 0; i < theirs.episodes.size(); ++i) {
        const Episode* mine = FindEpisode(ours.episodes, theirs.episodes[i].id, i);
        into.episodes.push_back(mine ? MergeEpisode(*mine, theirs.episodes[i], theirsNewer)
                                     : theirs.episodes[i]);
    }
    for (size_t i = 0; i < ours.episodes.size(); ++i)
        if (!FindEpisode(theirs.episodes, ours.episodes[i].id, i))
            into.episodes.push_back(ours.episodes[i]);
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

    // Stories and episodes: the other copy's stories in its order, then this copy's others, so
    // that stories read at the same time come in the service's order on every device.
    std::unordered_map<std::string_view, size_t> ourIndex;
    ourIndex.reserve(local.stories.size());
    for (size_t i = 0; i < local.stories.size(); ++i) ourIndex.emplace(local.stories[i].id, i);
    std::unordered_set<std::string_view> theirIds;
    theirIds.reserve(remote.stories.size());
    std::vector<Story> stories;
    std::vector<Timestamp> times;
    stories.reserve(local.stories.size() + remote.stories.size());
    times.reserve(stories.capacity());
    for (const auto& theirs : remote.stories) {
        theirIds.insert(theirs.id);
        const Timestamp theirTime = remote.changes.ReadTime(theirs.id, theirs.readTime);
        auto it = ourIndex.find(theirs.id);
        if (it == ourIndex.end()) {
            stories.push_back(theirs);
            times.push_back(theirTime);
            continue;
        }
        const Story& ours = local.stories[it->second];
        const Timestamp ourTime = local.changes.ReadTime(ours.id, ours.readTime);
        stories.push_back(ours);
        MergeEpisodes(stories.back(), ours, theirs,
                      theirTime > ourTime   ? 1
                      : ourTime > theirTime ? -1
                                            : 0);
        times.push_back(std::max(ourTime, theirTime));
    }
    for (const auto& ours : local.stories) {
        if (theirIds.count(ours.id)) continue;
        stories.push_back(ours);
        times.push_back(local.changes.ReadTime(ours.id, ours.readTime));
    }
    for (size_t i = 0; i < stories.size(); ++i) {
        stories[i].readTime = times[i];
        if (times[i] != Timestamp{}) merged.changes.readTimes[stories[i].id] = times[i];
    }
    for (const auto& [id, time] : remote.changes.readTimes) {
        Timestamp& kept = merged.changes.readTimes[id];
        kept = std::max(kept, time);
    }
    std::vector<size_t> order(stories.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return times[a] > times[b]; });
    merged.stories.clear();
    merged.stories.reserve(order.size());
    for (size_t i : order) merged.stories.push_back(std::move(stories[i]));

    // The wish list.
    const std::unordered_set<std::string_view> ours(local.wishlish.begin(), local.wishlish.end());
    const std::unordered_set<std::string_view> theirs(remote.wishlish.begin(),
                                                      remote.wishlish.end());
    const auto& mine = local.changes.wishlist;
    auto liked = [&](const std::string& id) {
        auto change = mine.find(id);
        if (change != mine.end())
            return change->second.pending ? change->second.liked : theirs.count(id) > 0;
        return ours.count(id) > 0 || theirs.count(id) > 0;
    };
    // The service's order first, then this copy's own additions.
    merged.wishlish.clear();
    for (const auto& id : remote.wishlish)
        if (liked(id)) merged.wishlish.push_back(id);
    for (const auto& id : local.wishlish)
        if (!theirs.count(id) && liked(id)) merged.wishlish.push_back(id);
    auto& changes = merged.changes.wishlist;
    changes.clear();
    // A pending change the service's copy already agrees with is no longer pending.
    for (const auto& [id, change] : mine)
        if (change.pending && change.liked != (theirs.count(id) > 0)) changes.emplace(id, change);
    for (const auto& id : merged.wishlish) {
        if (changes.count(id)) continue;
        if (!theirs.count(id)) {  // listed here only, with no change recorded
            changes.emplace(id, ProfileChanges::WishChange{true, Timestamp{}, true});
            continue;
        }
        changes.emplace(id, ProfileChanges::WishChange{true, WishTime(remote.changes, id), false});
    }

    // The bookmarks, by the wish list's rule: a pending change here stands until the service's
    // copy agrees with it; otherwise the service's copy says which bookmarks there are.
    const auto& ourMarks = local.changes.bookmarks;
    const auto& theirMarks = remote.changes.bookmarks;
    auto& marks = merged.changes.bookmarks;
    marks.clear();
    for (const auto& [key, change] : ourMarks)
        if (change.pending && change.liked != remote.changes.HasBookmark(key))
            marks.emplace(key, change);
    for (const auto& [key, change] : theirMarks)
        if (change.liked && !marks.count(key))
            marks.emplace(key, ProfileChanges::WishChange{true, change.time, false});
    return merged;
}

}  // namespace kavlo
