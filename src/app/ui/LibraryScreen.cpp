#include "app/ui/LibraryScreen.h"

#include <exception>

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

namespace kavlo {

void LibraryScreen::OnEnable() {
    if (storyListViewer) {
        storyListViewer->UpdateStoriesProgress();
        storyListViewer->FillUnfilledTiles();
    }
    if (StorageManager* storage = StorageManager::Instance())
        storage->RetryFailedPictures(&object());
    if (loaded_) return;
    loaded_ = true;
    SetData();
}

void LibraryScreen::Update(float /*deltaTime*/) {
    if (search && search->IsOpen()) return;
    if (KeyboardNavigator::Take(object(), Key::Escape)) Back();
}

void LibraryScreen::SetData() {
    FirestoreManager* gateway = FirestoreManager::Instance();
    if (!gateway) return;
    Ref<LibraryScreen> self(this);
    gateway->GetAllStories(Const::Stories, [self](std::vector<DocumentMap> stories) {
        if (!self) return;
        // A list that could not be read is asked for again when the library opens again.
        if (stories.empty())
            if (const FirestoreManager* reader = FirestoreManager::Instance();
                reader && reader->CatalogueUnreachable())
                self->loaded_ = false;
        if (self->storyListViewer) {
            Ref<LibraryScreen> owner = self;
            // The list arrives in the frame loop: a story that cannot be read ends the list
            // there (the tiles before it stay) and is logged, instead of stopping the app.
            try {
                self->storyListViewer->SetData(
                    "Library", "Read some amazing novels", stories,
                    [owner](StoryItem* item) {
                        if (owner) owner->OnSelectStory(item);
                    },
                    nullptr);
            } catch (const std::exception& error) {
                Log::Error(error.what());
            }
        }
        self->Invoke(
            [owner = self] {
                if (owner) owner->RefreshLayout();
            },
            0.1f);
    });
}

void LibraryScreen::RefreshLayout() { ScreenLayout::Refresh(object()); }

void LibraryScreen::OnSelectStory(StoryItem* storyItem) {
    if (!storyItem || !storyItem->storyData) return;
    if (Screens* screens = Screens::Instance.get(); screens && screens->storyCoverScreen)
        screens->storyCoverScreen->SetData(*storyItem->storyData);
    object().SetActive(false);
}

void LibraryScreen::Back() { object().SetActive(false); }

}  // namespace kavlo
