#pragma once

#include <vector>

#include "app/classes/LibraryOrder.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class StoryItem;
class Text;
class StorySearch;
class StoryListViewer;

// The overlay with every published story, newest first, under the title "Library". The list is
// loaded once per run, on the first opening; later openings refresh the progress bars. A tap
// opens the story's cover screen and closes the overlay; the back key or button closes it.
// The reader may sort and filter it (LibraryOrder), newest first and all stories until then;
// the choice holds for the run, and a later opening arranges the list again by the profile of
// then. A filter that keeps nothing says so.
class LibraryScreen : public ComponentBase<LibraryScreen> {
  public:
    // Scene wiring: the library list (its tile template decides the tile shape).
    Ref<StoryListViewer> storyListViewer;
    // Optional: the catalogue search over the list; while it is open, Escape is its own.
    Ref<StorySearch> search;
    // Optional: the labels of the sort and filter buttons, and the line shown when the filter
    // keeps no story.
    Ref<Text> sortText;
    Ref<Text> filterText;
    Ref<Text> noneText;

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
    // The sort and filter buttons: the next choice, the list arranged again.
    void NextSort();
    void NextFilter();
    void Arrange(LibraryOrder::Sort sort, LibraryOrder::Filter filter);
    LibraryOrder::Sort sort() const { return sort_; }
    LibraryOrder::Filter filter() const { return filter_; }

  private:
    void Show();

    bool loaded_ = false;
    std::vector<DocumentMap> stories_;  // in the catalogue's order
    LibraryOrder::Sort sort_ = LibraryOrder::Sort::Newest;
    LibraryOrder::Filter filter_ = LibraryOrder::Filter::All;
};

}  // namespace kavlo
