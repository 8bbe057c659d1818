/*
 * Changes and queries the profile's lists, noting reads and wish-list changes in `changes` as they
 * happen. A progress save finds or creates the story's record, lets that record store the page,
 * makes its time the newest and brings the list back into newest-first order; the result tells the
 * caller how much of the list moved. The page and progress queries go through GetStory and turn a
 * missing record into 0. Both converted forms are left to UserJson.
 */
#include "app/classes/User.h"

#include <algorithm>

#include "app/classes/UserJson.h"
#include "app/util/Const.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/services/Platform.h"

namespace kavlo {

namespace {

Timestamp OneNanosecondAfter(Timestamp time) {
    // Carries into the seconds so that nanos stays below a billion: 5 s and 999,999,999 ns becomes
    // 6 s and 0 ns.
    if (++time.nanos == 1'000'000'000) {
        time.nanos = 0;
        ++time.seconds;
    }
    return time;
}

}  // namespace

User::User(const AppServices* device)
    : platform(Util::Platform(device)), lastOpen(Timestamp::Now()) {}

User::User(const PlatformServices& services) : User(services.app) {}

std::string User::ToJson() const { return UserJson::Write(*this); }

std::optional<User> User::FromJson(const std::string& text, const AppServices* device) {
    return UserJson::Read(text, device);
}

DocumentMap User::ToDocumentMap() const { return UserJson::ToDocumentMap(*this); }

std::vector<std::string> User::GetStoriesIDList() const {
    std::vector<std::string> ids;
    ids.reserve(stories.size());
    for (const auto& story : stories) ids.push_back(story.id);
    return ids;
}

User::Story* User::GetStory(const std::string& storyID) {
    for (auto& story : stories)
        if (story.id == storyID) return &story;
    return nullptr;
}

const User::Story* User::GetStory(const std::string& storyID) const {
    // The other overload only reads, so the cast lets both share one search.
    return const_cast<User*>(this)->GetStory(storyID);
}

int32_t User::GetPage(const std::string& storyID, const std::string& episodeID) const {
    const Story* story = GetStory(storyID);
    const Episode* episode = story ? story->GetEpisode(episodeID) : nullptr;
    return episode ? episode->currentPage : 0;
}

float User::GetEpisodeProgress(const std::string& storyID, const std::string& episodeID) const {
    const Story* story = GetStory(storyID);
    const Episode* episode = story ? story->GetEpisode(episodeID) : nullptr;
    return episode ? episode->progress : 0.0f;
}

float User::GetStoryProgress(const std::string& storyID) const {
    const Story* story = GetStory(storyID);
    return story ? story->progress : 0.0f;
}

User::Saved User::SaveProgress(const std::string& storyID, const std::string& episodeID,
                               int32_t page, int32_t totalPages) {
    // Tested before the lookup, so a refused save leaves no empty story record behind.
    if (totalPages <= 0) {
        Log::Error(
            "Progress of story {0}, episode {1} not saved: the page count {2} is not "
            "positive",
            storyID, episodeID, totalPages);
        return Saved::Nothing;
    }
    Story* story = GetStory(storyID);
    if (!story) {
        stories.push_back(Story{});
        // Taken after the append, which may move the records in memory.
        story = &stories.back();
        story->id = storyID;
    }
    story->SaveProgress(episodeID, page, totalPages);

    // Two saves within one clock tick, or a clock set back, must still put this story first.
    for (const auto& other : stories) {
        if (&other == story) continue;
        const Timestamp otherTime = changes.ReadTime(other.id, other.readTime);
        // The time only grows here, so a single pass in any order ends above all the others: with
        // others at 12 s and 10 s and the clock at 11 s, it becomes 12 s and 1 ns.
        if (otherTime >= story->readTime) story->readTime = OneNanosecondAfter(otherTime);
    }
    // Noted only after the loop, so that the note carries the raised time.
    changes.NoteRead(storyID, story->readTime);

    // The saved story is the newest: when the others are in order already, the stable sort only
    // moves it to the front, and only its record needs storing.
    const auto newer = [](const Story& a, const Story& b) { return a.readTime > b.readTime; };
    const auto at = stories.begin() + (story - stories.data());
    // Asks whether the list without the saved record is in order: the part before it, the part
    // after it, and the two neighbours that meet once it leaves.
    if (std::is_sorted(stories.begin(), at, newer) &&
        std::is_sorted(at + 1, stories.end(), newer) &&
        (at == stories.begin() || at + 1 == stories.end() || !newer(*(at + 1), *(at - 1)))) {
        // With C saved, A B C D becomes C A B D.
        std::rotate(stories.begin(), at, at + 1);
        return Saved::Front;
    }
    std::stable_sort(stories.begin(), stories.end(), newer);
    return Saved::Reordered;
}

void User::AddToWishList(const std::string& storid) {
    wishlish.push_back(storid);
    changes.NoteWish(storid, true, Timestamp::Now());
}

void User::RemoveFromWishlist(const std::string& storyId) {
    auto it = std::find(wishlish.begin(), wishlish.end(), storyId);
    if (it != wishlish.end()) {
        wishlish.erase(it);
        // The list may hold the identifier twice; the note then still says it is present after one
        // removal.
        changes.NoteWish(storyId, IsInWishList(storyId), Timestamp::Now());
    }
}

bool User::IsInWishList(const std::string& storyId) const {
    return std::find(wishlish.begin(), wishlish.end(), storyId) != wishlish.end();
}

}  // namespace kavlo
