#pragma once

#include <string>
#include <vector>

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class HorizontalScrollSnap;
class SceneObject;
class StoryItem;
class StorySearch;
class StoryListViewer;

// The main screen. On its first activation it builds the catalogue from the "home" sections
// (published ones, in "index" order, as lists or grids; the "slider" section fills the featured
// page view at the top, one pagination point per story) and fills "Continue Reading" from the
// profile. A tap on a tile opens the story's cover screen; coming back from a story moves it to
// the front of "Continue Reading" and refreshes the sections' progress bars.
class HomeScreen : public ComponentBase<HomeScreen> {
  public:
    // Scene wiring.
    Ref<StoryListViewer> sliderViewer;
    Ref<StoryListViewer> storyListViewer;  // template of a list section
    Ref<StoryListViewer> gridListViewer;   // template of a grid section
    Ref<StoryListViewer> myStoryListViewer;
    Ref<HorizontalScrollSnap> horizontalScroll;  // off until the slider's tiles exist
    Ref<SceneObject> parentContent;
    Ref<SceneObject> pagePoint;
    Ref<SceneObject> pagenationParent;
    Ref<SceneObject> rateBtn;
    // Optional: shown when a build of the sections leaves the catalogue empty (no section shown).
    Ref<SceneObject> emptyCatalogueMessage;
    // Optional: shown instead when the catalogue could not be reached; its Retry calls Retry.
    Ref<SceneObject> offlineMessage;
    // Optional: shown while pictures of the screen could not be had; its Retry calls Retry.
    Ref<SceneObject> picturesMessage;
    // Optional: a quiet bar over the sections, shown while the catalogue on screen is the copy
    // kept from an earlier visit (the store could not be reached); its Retry calls Retry.
    Ref<SceneObject> keptCopyBar;
    // Optional: the catalogue search over the sections.
    Ref<StorySearch> search;

    // The section clones made by the last build, in build order.
    std::vector<Ref<SceneObject>> list;

    // The first activation: SetData, then LoadMyStories.
    void OnEnable() override;
    // Shows or hides the pictures message when picture failures change, and the kept-copy bar
    // when the store's answer changes between its own and the kept copy.
    void Update(float deltaTime) override;
    void OnDestroy() override;

    // Rebuilds the catalogue sections once the "home" collection arrives. An error while
    // ordering or building stops the build at that section (the ones before it stay), is logged
    // at error level, and the layout is refreshed in either case.
    void SetData();
    void LoadMyStories();
    void BackFromReading(const std::string& storyId);
    void Clear();
    void StartStory(StoryItem* storyItem);
    void ShowProfile();
    void ViewAllStoryies();
    void Rate();
    // The reader's way back after the catalogue could not be reached: builds the sections
    // again (also while the kept copy shows: the store then asks its own again), fills the tiles
    // whose story did not arrive and asks again for failed pictures.
    void Retry();

    // The sections completion (public for the scene's tests).
    void BuildSections(std::vector<DocumentMap> sections);

  private:
    void BuildSection(const DocumentMap& section);
    void OnSliderFilled(size_t tileCount);
    std::function<void(StoryItem*)> Selection();

    void ShowKeptCopy();

    bool activated_ = false;
    int profileListener_ = 0;  // fills "Continue Reading" when a large profile arrives
    uint64_t pictureChangesSeen_ = 0;
};

}  // namespace kavlo
