#include "app/ui/ProfileScreen.h"

#include "app/classes/ReaderProfile.h"
#include "app/classes/User.h"
#include "app/managers/AppManager.h"
#include "app/ui/KeyboardNavigator.h"
#include "app/ui/ScreenLayout.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/Const.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"

namespace kavlo {

namespace {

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
    if (emptyMessage) emptyMessage->SetActive(true);
    Clear();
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
    }
    Invoke(
        [self] {
            if (self) self->RefreshLayout();
        },
        0.1f);
}

void ProfileScreen::Clear() {
    for (StoryListViewer* viewer : {wishlistViewer.get(), readingListViewer.get()}) {
        if (!viewer) continue;
        viewer->Clear();
        viewer->object().SetActive(false);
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
