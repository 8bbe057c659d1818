#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class StoryItem;
class StorySearch;
class StoryListViewer;

// The overlay with every published story, newest first, under the title "Library". The list is
// loaded once per run, on the first opening; later openings refresh the progress bars. A tap
// opens the story's cover screen and closes the overlay; the back key or button closes it.
class LibraryScreen : public ComponentBase<LibraryScreen> {
  public:
    // Scene wiring: the library list (its tile template decides the tile shape).
    Ref<StoryListViewer> storyListViewer;
    // Optional: the catalogue search over the list; while it is open, Escape is its own.
    Ref<StorySearch> search;

    // Every activation refreshes the progress bars; the first one then loads the list.
    void OnEnable() override;
    // The back key (when the search is not open).
    void Update(float deltaTime) override;

    void SetData();
    // Switches every content-size fitter of the screen's active objects off and on again, with
    // a canvas update after each switch, so the list takes the size of its new tiles.
    void RefreshLayout();
    void OnSelectStory(StoryItem* storyItem);
    void Back();

  private:
    bool loaded_ = false;
};

}  // namespace kavlo
