/*
 * Loads the catalogue, keeps it in `stories_` and fills the tile list with an arranged selection
 * of it. The first opening goes from OnEnable to SetData, whose callback stores the stories and
 * calls Show. The sort and filter buttons reach the same Show through Arrange, without another
 * request. Show works from the kept stories, the current choice and the reader's profile, so it
 * can be run again when one of them changes. A tapped tile hands its story to the cover screen and
 * closes the overlay.
 */
#include "app/ui/LibraryScreen.h"

#include <exception>

#include "app/classes/ReaderProfile.h"
#include "app/managers/FirestoreManager.h"
#include "app/managers/StorageManager.h"
#include "app/ui/KeyboardNavigator.h"
#include "app/ui/ScreenLayout.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/ui/StorySearch.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Text.h"

namespace kavlo {

void LibraryScreen::OnEnable() {
    // Reading since the last opening may move stories between filters and places.
    if (loaded_ && (sort_ != LibraryOrder::Sort::Newest || filter_ != LibraryOrder::Filter::All))
        Show();
    if (storyListViewer) {
        storyListViewer->UpdateStoriesProgress();
        storyListViewer->FillUnfilledTiles();
    }
    if (StorageManager* storage = StorageManager::Instance())
        storage->RetryFailedPictures(&object());
    if (loaded_) return;
    // Set before the request, so that a callback running at once inside SetData can still clear it
    // and the next opening tries again.
    loaded_ = true;
    SetData();
}

void LibraryScreen::Update(float /*deltaTime*/) {
    // Leaves before Take, because the first reader of a key uses it up and the search would then
    // miss its Escape.
    if (search && search->IsOpen()) return;
    if (KeyboardNavigator::Take(object(), Key::Escape)) Back();
}

void LibraryScreen::SetData() {
    FirestoreManager* gateway = FirestoreManager::Instance();
    if (!gateway) return;
    Ref<LibraryScreen> self(this);
    // The screen may be gone when the answer comes, so the callback checks its Ref first. An empty
    // list from a reachable catalogue counts as loaded.
    gateway->GetAllStories(Const::Stories, [self](std::vector<DocumentMap> stories) {
        if (!self) return;
        // A list that could not be read is asked for again when the library opens again.
        if (stories.empty())
            if (const FirestoreManager* reader = FirestoreManager::Instance();
                reader && reader->CatalogueUnreachable())
                self->loaded_ = false;
        self->stories_ = std::move(stories);
        self->Show();
        self->Invoke(
            [owner = self] {
                if (owner) owner->RefreshLayout();
            },
            0.1f);
    });
}

void LibraryScreen::Show() {
    if (sortText) sortText->text = std::string("Sort: ") + LibraryOrder::Name(sort_);
    if (filterText) filterText->text = std::string("Show: ") + LibraryOrder::Name(filter_);
    if (!storyListViewer) return;
    // `stories_` itself keeps the catalogue's order, so each choice starts from the full list and
    // not from the previous selection.
    const std::vector<DocumentMap> shown =
        LibraryOrder::Arrange(stories_, &ReaderProfile::Of(context()).Current(), sort_, filter_);
    if (noneText) {
        // With 12 stories loaded and none kept by the filter the line shows; with none loaded it
        // stays hidden, since the filter is not the cause.
        noneText->object().SetActive(shown.empty() && !stories_.empty());
        noneText->text =
            std::string("No stories here: ") + LibraryOrder::Name(filter_) + " has none yet.";
    }
    storyListViewer->Clear();
    Ref<LibraryScreen> owner(this);
    // The list arrives in the frame loop: a story that cannot be read ends the list there (the
    // tiles before it stay) and is logged, instead of stopping the app.
    try {
        storyListViewer->SetData(
            "Library", "Read some amazing novels", shown,
            [owner](StoryItem* item) {
                if (owner) owner->OnSelectStory(item);
            },
            nullptr);
    } catch (const std::exception& error) {
        Log::Error(error.what());
    }
}

void LibraryScreen::NextSort() { Arrange(LibraryOrder::Next(sort_), filter_); }

void LibraryScreen::NextFilter() { Arrange(sort_, LibraryOrder::Next(filter_)); }

void LibraryScreen::Arrange(LibraryOrder::Sort sort, LibraryOrder::Filter filter) {
    sort_ = sort;
    filter_ = filter;
    // The tiles are replaced first, so that the refresh measures the new ones.
    Show();
    RefreshLayout();
}

void LibraryScreen::RefreshLayout() { ScreenLayout::Refresh(object()); }

// The overlay closes even when no cover screen is wired; a tile without story data leaves it open.
void LibraryScreen::OnSelectStory(StoryItem* storyItem) {
    if (!storyItem || !storyItem->storyData) return;
    if (Screens* screens = Screens::Instance.get(); screens && screens->storyCoverScreen)
        screens->storyCoverScreen->SetData(*storyItem->storyData);
    object().SetActive(false);
}

void LibraryScreen::Back() { object().SetActive(false); }

}  // namespace kavlo
