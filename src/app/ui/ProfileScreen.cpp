/*
 * Rebuilds the reader's shelves from the current profile each time the screen is enabled. SetData
 * fills the liked and reading lists directly from story ids, then ShowFinished requests the
 * documents behind the reading ids and fills the third shelf when all have answered. `builds_`
 * ties those late answers to the build that asked for them. Selecting a story passes it to the
 * cover screen and closes this one.
 */
#include "app/ui/ProfileScreen.h"

#include <memory>

#include "app/classes/ReaderProfile.h"
#include "app/classes/StoryReading.h"
#include "app/classes/User.h"
#include "app/managers/AppManager.h"
#include "app/managers/FirestoreManager.h"
#include "app/ui/KeyboardNavigator.h"
#include "app/ui/ReadingStatsChart.h"
#include "app/ui/ScreenLayout.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/Const.h"
#include "app/util/Util.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"

namespace kavlo {

namespace {

// Shapes a list of ids like a section document, with the ids as string values under
// `Const::Stories`, so the viewer can take it as a map.
DocumentMap SectionMap(const char* name, const char* description,
                       const std::vector<std::string>& ids) {
    ValueList stories;
    for (const std::string& id : ids) stories.emplace_back(id);
    return DocumentMap{{Const::Name, Value(name)},
                       {Const::Description, Value(description)},
                       {Const::Stories, Value(std::move(stories))}};
}

}  // namespace

void ProfileScreen::OnEnable() { SetData(); }

void ProfileScreen::Update(float /*deltaTime*/) {
    if (KeyboardNavigator::Take(object(), Key::Escape)) Back();
}

void ProfileScreen::SetData() {
    // Counted up first, so that document requests still open from an earlier build no longer match
    // and cannot fill the shelf.
    ++builds_;
    // Shown by default and hidden by whichever list turns out to have stories, so it remains only
    // when both are empty.
    if (emptyMessage) emptyMessage->SetActive(true);
    // Hides the shelves too; a list that has become empty since the last opening therefore stays
    // hidden.
    Clear();
    if (statsChart) statsChart->Show(ReadingStats::Load(services().prefs), today());
    const User* user = &ReaderProfile::Of(context()).Current();
    Ref<ProfileScreen> self(this);
    auto onSelect = [self](StoryItem* item) {
        if (self) self->OnSelectStory(item);
    };
    if (user && !user->wishlish.empty() && wishlistViewer) {
        wishlistViewer->object().SetActive(true);
        wishlistViewer->SetData(SectionMap("Liked", "I like these novels", user->wishlish),
                                onSelect, nullptr);
        if (emptyMessage) emptyMessage->SetActive(false);
    }
    if (user && !user->stories.empty() && readingListViewer) {
        readingListViewer->object().SetActive(true);
        readingListViewer->SetData(
            SectionMap("Reading", "My reading list", user->GetStoriesIDList()), onSelect, nullptr);
        if (emptyMessage) emptyMessage->SetActive(false);
        // Runs only with a reading list, since the finished stories are picked from the same ids.
        ShowFinished(builds_, user->GetStoriesIDList());
    }
    Invoke(
        [self] {
            if (self) self->RefreshLayout();
        },
        0.1f);
}

// Covers the finished shelf as well as the two lists, and skips viewers that are not wired.
void ProfileScreen::Clear() {
    for (StoryListViewer* viewer :
         {wishlistViewer.get(), readingListViewer.get(), finishedViewer.get()}) {
        if (!viewer) continue;
        viewer->Clear();
        viewer->object().SetActive(false);
    }
}

void ProfileScreen::ShowFinished(uint64_t build, const std::vector<std::string>& ids) {
    FirestoreManager* gateway = FirestoreManager::Instance();
    if (!finishedViewer || !gateway || ids.empty()) return;
    // The documents come one by one (most from the gateway's cache at once); the shelf is
    // filled when the last one is in, unless the screen was built again meanwhile.
    struct Gathered {
        std::vector<DocumentMap> stories;
        size_t waiting = 0;
    };
    // Shared by the callbacks, because they may run after this method has returned; the last one
    // to go releases it.
    auto gathered = std::make_shared<Gathered>();
    gathered->stories.resize(ids.size());
    // The full count is set before the first request. If it grew with each request, a document
    // answered at once would bring it to zero and the shelf would be built from that one story.
    gathered->waiting = ids.size();
    Ref<ProfileScreen> self(this);
    for (size_t i = 0; i < ids.size(); ++i) {
        gateway->GetDocument(
            "/" + std::string(Const::Stories) + "/" + ids[i],
            [self, build, gathered, i](DocumentMap story) {
                // Stored by index, so the shelf keeps the order of `ids`. With three ids answered
                // as 2, 0, 1 the count goes 3, 2, 1, 0 and the last answer builds the shelf in the
                // order 0, 1, 2.
                gathered->stories[i] = std::move(story);
                if (--gathered->waiting != 0 || !self || self->builds_ != build) return;
                std::vector<DocumentMap> finished;
                for (DocumentMap& doc : gathered->stories) {
                    // An empty document still counted as an answer above, so it cannot hold up the
                    // others; it is only left off the shelf.
                    if (doc.Empty()) continue;
                    // A story without the publish field is kept; only one whose field says it is
                    // not published is dropped.
                    if (doc.ContainsKey(Const::Publish) &&
                        !Util::IsPublished(doc.At(Const::Publish)))
                        continue;
                    // The profile is looked up again here, so the progress at the time of arrival
                    // decides.
                    if (StoryReading(&ReaderProfile::Of(self->context()).Current(), doc).Finished())
                        finished.push_back(std::move(doc));
                }
                if (finished.empty() || !self->finishedViewer) return;
                self->finishedViewer->object().SetActive(true);
                self->finishedViewer->SetData("Finished", "Stories you read to the end", finished,
                                              [self](StoryItem* item) {
                                                  if (self) self->OnSelectStory(item);
                                              });
                // The delayed refresh from SetData may already have run by now, so the new shelf
                // asks for its own.
                self->RefreshLayout();
            });
    }
}

void ProfileScreen::RefreshLayout() { ScreenLayout::Refresh(object()); }

void ProfileScreen::OnSelectStory(StoryItem* storyItem) {
    if (!storyItem || !storyItem->storyData) return;
    if (Screens* screens = Screens::Instance.get(); screens && screens->storyCoverScreen)
        screens->storyCoverScreen->SetData(*storyItem->storyData);
    object().SetActive(false);
}

void ProfileScreen::Back() { object().SetActive(false); }

}  // namespace kavlo
