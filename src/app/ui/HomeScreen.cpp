/*
 * Builds the home screen's sections from the store and sends taps on story tiles to the cover
 * screen. SetData drops the old clones and asks for the home documents; BuildSections orders the
 * answer and passes the sections on to BuildSection, which fills the one slider or a clone of a
 * template. "Continue Reading" is filled separately, from the reader's profile, by LoadMyStories.
 * Update polls the managers for the kept-copy bar and the pictures message, and Retry runs again
 * the steps that came up short.
 */
#include "app/ui/HomeScreen.h"

#include <algorithm>
#include <exception>

#include "app/classes/ReaderProfile.h"
#include "app/classes/User.h"
#include "app/managers/AppManager.h"
#include "app/managers/FirestoreManager.h"
#include "app/managers/StorageManager.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/HorizontalScrollSnap.h"

namespace kavlo {

namespace {

// Sections are ordered by their whole-number "index"; a section without one, or an "index" of
// another kind, makes the whole order fail.
void OrderByIndex(std::vector<DocumentMap>& sections) {
    // The indexes are checked before sorting starts, so the comparator can read them without
    // raising. A raise here happens before the first section is built, so BuildSections then
    // builds none.
    for (const DocumentMap& section : sections) {
        const Value& index = section.At(Const::Index);  // raises when missing
        if (!index.IsInteger())
            throw ConversionError(std::string("A home section's \"index\" is a ") +
                                  Value::KindName(index.kind()) + ", not a whole number");
    }
    // The sort is stable: sections with equal indexes keep the order in which the store delivered
    // them.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const DocumentMap& a, const DocumentMap& b) {
                         return a.At(Const::Index).AsInteger() < b.At(Const::Index).AsInteger();
                     });
}

}  // namespace

// The callback is handed to the tiles' viewers, so it holds a Ref and checks it: a tap that comes
// after this screen is gone does nothing.
std::function<void(StoryItem*)> HomeScreen::Selection() {
    Ref<HomeScreen> self(this);
    return [self](StoryItem* item) {
        if (self) self->StartStory(item);
    };
}

void HomeScreen::OnEnable() {
    // StartStory deactivates this object, so OnEnable runs again when the reader comes back. The
    // sections and the profile listener must be set up once only.
    if (activated_) {
        // Shown again: pictures that failed while it was away are asked for again.
        if (StorageManager* storage = StorageManager::Instance())
            storage->RetryFailedPictures(&object());
        return;
    }
    activated_ = true;
    SetData();
    LoadMyStories();
    // A large profile arrives after the first frame: "Continue Reading" fills then.
    Ref<HomeScreen> self(this);
    profileListener_ = ReaderProfile::Of(context()).OnChanged(
        [self](const User&, uint64_t, ReaderProfile::Cause cause) {
            // Other causes are ignored, and a list that already has tiles is left alone, so a
            // later profile change does not fill it a second time.
            if (cause != ReaderProfile::Cause::Loaded) return;
            if (self && self->myStoryListViewer && self->myStoryListViewer->storyItems.empty())
                self->LoadMyStories();
        });
}

void HomeScreen::OnDestroy() {
    // 0 means that no listener was registered, as when the screen is destroyed before its first
    // activation.
    if (profileListener_ != 0) ReaderProfile::Of(context()).StopListening(profileListener_);
}

void HomeScreen::ShowKeptCopy() {
    if (!keptCopyBar) return;
    const FirestoreManager* gateway = FirestoreManager::Instance();
    const bool kept = gateway && gateway->ShowingKeptCatalogue();
    // Update calls this every frame, so it returns unless the state has changed; otherwise the
    // layout would be refreshed each frame.
    if (keptCopyBar->activeSelf() == kept) return;
    keptCopyBar->SetActive(kept);
    if (kept) keptCopyBar->SetAsFirstSibling();
    Util::RefreshLayout();
}

void HomeScreen::Update(float /*deltaTime*/) {
    ShowKeptCopy();
    StorageManager* storage = StorageManager::Instance();
    if (!picturesMessage || !storage || storage->failedPicturesChanges() == pictureChangesSeen_)
        return;
    // The change counter is remembered so that the object's pictures are looked through only after
    // the counter has moved, not every frame.
    pictureChangesSeen_ = storage->failedPicturesChanges();
    picturesMessage->SetActive(storage->HasFailedPictures(object()));
}

void HomeScreen::SetData() {
    // The old sections go before the new ones are asked for, so the list stays empty until the
    // answer arrives.
    Clear();
    FirestoreManager* gateway = FirestoreManager::Instance();
    if (!gateway) return;
    Ref<HomeScreen> self(this);
    gateway->GetDocuments(Const::Home, [self](std::vector<DocumentMap> sections) {
        if (self) self->BuildSections(std::move(sections));
    });
}

void HomeScreen::BuildSections(std::vector<DocumentMap> sections) {
    try {
        OrderByIndex(sections);
        for (const DocumentMap& section : sections) BuildSection(section);
    } catch (const std::exception& error) {
        Log::Error(error.what());
    }
    // The slider belongs to the scene and is not in `list`, so it is looked at separately: a
    // catalogue with nothing but a filled slider is not empty.
    const bool sliderShown = sliderViewer && sliderViewer->object().activeSelf();
    const bool empty = list.empty() && !sliderShown;
    const FirestoreManager* gateway = FirestoreManager::Instance();
    const bool unreachable = empty && gateway && gateway->CatalogueUnreachable();
    if (empty && !unreachable)
        Log::Info(
            "The catalogue has no home sections. Write the demo catalogue with \"kavlo-publish "
            "demo\", or point the configuration's store.url at a catalogue "
            "(docs/configuration.md), then start Kavlo again.");
    // The two messages exclude each other. An empty list with the store unreachable shows the
    // offline one, an empty list otherwise shows the empty-catalogue one, and both are hidden as
    // soon as anything is shown.
    if (offlineMessage) offlineMessage->SetActive(unreachable);
    if (emptyCatalogueMessage) emptyCatalogueMessage->SetActive(empty && !unreachable);
    // The slider took the first place: the bar goes back above it.
    if (keptCopyBar && keptCopyBar->activeSelf()) keptCopyBar->SetAsFirstSibling();
    // This moves the bar only when its state changes, which is why a bar already on screen is put
    // back in first place separately just before.
    ShowKeptCopy();
    Util::RefreshLayout();
}

void HomeScreen::BuildSection(const DocumentMap& section) {
    // A section without a "publish" entry counts as published.
    const bool published =
        !section.ContainsKey(Const::Publish) || Util::IsPublished(section.At(Const::Publish));
    const bool slider =
        section.ContainsKey(Const::ID) && Convert::ToString(section.At(Const::ID)) == Const::Slider;
    if (!published) return;
    if (slider) {
        if (!sliderViewer) return;
        sliderViewer->object().SetActive(true);
        sliderViewer->object().SetAsFirstSibling();
        Ref<HomeScreen> self(this);
        try {
            sliderViewer->SetData(section, Selection(),
                                  [self](const StoryListViewer::Tiles& tiles) {
                                      if (self) self->OnSliderFilled(tiles.size());
                                  });
        } catch (...) {
            // A slider section that cannot be read leaves no empty slider on screen.
            if (sliderViewer && sliderViewer->storyItems.empty())
                sliderViewer->object().SetActive(false);
            throw;
        }
        return;
    }
    StoryListViewer* templ = storyListViewer.get();
    // Any layout other than GRID, or none at all, takes the list template. When the chosen
    // template is not wired, the section is skipped without an error.
    if (section.ContainsKey(Const::Layout) &&
        Util::GetLayoutType(Convert::ToString(section.At(Const::Layout))) == LayoutType::GRID)
        templ = gridListViewer.get();
    if (!templ) return;
    SceneObject& clone = scene().Clone(templ->object(), parentContent.get());
    clone.SetActive(true);
    auto* viewer = clone.GetComponent<StoryListViewer>();
    // The layout places the section once every section is built.
    viewer->placed = false;
    try {
        viewer->SetData(section, Selection(), nullptr);
    } catch (...) {
        // A section that cannot be read is not shown half-built.
        scene().Destroy(clone);
        throw;
    }
    // Added only after SetData succeeded, so a clone destroyed in the handler above never gets
    // into the list that Clear and BackFromReading walk.
    list.emplace_back(&clone);
}

// Runs as the slider's fill callback: 5 tiles give 5 pagination points. The points are added
// before the scroll is switched on and the infinite scroll, if there is one, is initialised.
void HomeScreen::OnSliderFilled(size_t tileCount) {
    if (pagePoint) {
        for (size_t i = 0; i < tileCount; ++i)
            scene().Clone(*pagePoint, pagenationParent.get()).SetActive(true);
    }
    if (horizontalScroll) {
        horizontalScroll->SetEnabled(true);
        if (auto* infinite = horizontalScroll->object().GetComponent<InfiniteScroll>())
            infinite->Init();
    }
}

// Builds a section map by hand, so the reading list goes through the same SetData as a section
// from the store. With no stories in the profile nothing is touched: the viewer keeps no tiles,
// and a later call can still fill it.
void HomeScreen::LoadMyStories() {
    if (!myStoryListViewer) return;
    const std::vector<std::string> ids = ReaderProfile::Of(context()).Current().GetStoriesIDList();
    if (ids.empty()) return;
    myStoryListViewer->object().SetActive(true);
    ValueList stories;
    for (const std::string& id : ids) stories.emplace_back(id);
    DocumentMap map{{Const::Name, Value("Continue Reading")},
                    {Const::Description, Value("My reading list")},
                    {Const::Stories, Value(std::move(stories))}};
    myStoryListViewer->SetData(map, Selection(), nullptr);
}

void HomeScreen::BackFromReading(const std::string& storyId) {
    if (myStoryListViewer) {
        // A list without tiles is loaded whole, as after the very first story. Otherwise just the
        // one tile is updated and moved to the front, and only if the profile holds the story; the
        // sections further down are updated either way.
        if (myStoryListViewer->storyItems.empty()) {
            LoadMyStories();
        } else if (ReaderProfile::Of(context()).Current().GetStory(storyId)) {
            if (StoryItem* tile = myStoryListViewer->UpdateStoryItem(storyId, true))
                tile->object().SetAsFirstSibling();
        }
    }
    for (const auto& section : list) {
        if (!section) continue;
        if (auto* viewer = section->GetComponent<StoryListViewer>())
            viewer->UpdateStoryItem(storyId, false);
    }
}

// Removes the section clones only. The slider and "Continue Reading" are scene objects and keep
// their tiles.
void HomeScreen::Clear() {
    for (const auto& section : list)
        if (section) scene().Destroy(*section);
    list.clear();
}

void HomeScreen::StartStory(StoryItem* storyItem) {
    // A tile whose story has not arrived has no storyData yet; a tap on it leaves the home screen
    // open.
    if (!storyItem || !storyItem->storyData) return;
    if (Screens* screens = Screens::Instance.get(); screens && screens->storyCoverScreen)
        screens->storyCoverScreen->SetData(*storyItem->storyData);
    object().SetActive(false);
}

void HomeScreen::ShowProfile() {
    if (Screens* screens = Screens::Instance.get(); screens && screens->profileScreen)
        screens->profileScreen->object().SetActive(true);
}

void HomeScreen::ViewAllStoryies() {
    if (Screens* screens = Screens::Instance.get(); screens && screens->libraryScreen)
        screens->libraryScreen->object().SetActive(true);
}

void HomeScreen::Retry() {
    // A build that showed nothing, or the kept copy, is made again; a shown one of the store's
    // own keeps its sections.
    const bool kept = keptCopyBar && keptCopyBar->activeSelf();
    if ((offlineMessage && offlineMessage->activeSelf()) || kept) {
        // Hidden while the new answer is awaited; BuildSections shows it again if the store is
        // still out of reach.
        if (offlineMessage) offlineMessage->SetActive(false);
        SetData();
    }
    // Update shows it again once the failure counter moves and this screen still has failed
    // pictures.
    if (picturesMessage) picturesMessage->SetActive(false);
    for (const Ref<StoryListViewer>& viewer : {sliderViewer, myStoryListViewer})
        if (viewer) viewer->FillUnfilledTiles();
    if (StorageManager* storage = StorageManager::Instance()) storage->RetryFailedPictures();
}

void HomeScreen::Rate() {
    if (AppManager* app = AppManager::Instance()) app->Rate();
}

}  // namespace kavlo
