#include "app/classes/User.h"

#include <algorithm>

#include "app/classes/UserJson.h"
#include "app/util/Const.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/services/Platform.h"

namespace kavlo {

namespace {

Timestamp OneNanosecondAfter(Timestamp time) {
    if (++time.nanos == 1'000'000'000) {
        time.nanos = 0;
        ++time.seconds;
    }
    return time;
}

}  // namespace

User::User(const AppServices* device, PreferenceStore* prefs)
    : platform(Util::Platform(device)), lastOpen(Timestamp::Now()), store{prefs} {}

User::User(const PlatformServices& services) : User(services.app, services.prefs) {}

void User::SaveData() const {
    PreferenceStore* prefs = store.prefs;
    if (!prefs) {
        Log::Error("The reader profile could not be stored: there is no preference store");
        return;
    }
    prefs->SetString(Const::PrefsKey, ToJson());
    prefs->SetString(ProfileChanges::PrefsKey, changes.ToJson());
    if (onSaved) onSaved();
}

std::string User::ToJson() const { return UserJson::Write(*this); }

std::optional<User> User::FromJson(const std::string& text) { return UserJson::Read(text); }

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

void User::SaveProgress(const std::string& storyID, const std::string& episodeID, int32_t page,
                        int32_t totalPages) {
    if (totalPages <= 0) {
        Log::Error(
            "Progress of story {0}, episode {1} not saved: the page count {2} is not "
            "positive",
            storyID, episodeID, totalPages);
        return;
    }
    Story* story = GetStory(storyID);
    if (!story) {
        stories.push_back(Story{});
        story = &stories.back();
        story->id = storyID;
    }
    story->SaveProgress(episodeID, page, totalPages);

    // Two saves within one clock tick, or a clock set back, must still put this story first.
    for (const auto& other : stories) {
        if (&other == story) continue;
        const Timestamp otherTime = changes.ReadTime(other.id, other.readTime);
        if (otherTime >= story->readTime) story->readTime = OneNanosecondAfter(otherTime);
    }
    changes.NoteRead(storyID, story->readTime);

    std::stable_sort(stories.begin(), stories.end(),
                     [](const Story& a, const Story& b) { return a.readTime > b.readTime; });
    SaveData();
}

void User::AddToWishList(const std::string& storid) {
    wishlish.push_back(storid);
    changes.NoteWish(storid, true, Timestamp::Now());
    SaveData();
}

void User::RemoveFromWishlist(const std::string& storyId) {
    auto it = std::find(wishlish.begin(), wishlish.end(), storyId);
    if (it != wishlish.end()) {
        wishlish.erase(it);
        changes.NoteWish(storyId, IsInWishList(storyId), Timestamp::Now());
    }
    SaveData();
}

bool User::IsInWishList(const std::string& storyId) const {
    return std::find(wishlish.begin(), wishlish.end(), storyId) != wishlish.end();
}

}  // namespace kavlo
