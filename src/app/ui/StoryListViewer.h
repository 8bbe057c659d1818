#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class LayoutGroup;
class SceneObject;
class StoryItem;
class Text;

// A titled list of story tiles: sets its title and description, clones one tile per story under
// its content in the order given, forwards a tile's selection to its owner screen, and later
// finds, refreshes or adds the tile of one story. It owns its tiles and destroys them in Clear.
//
// A long list builds only what shows (`buildOnlyWhatShows`): its tiles are built in order as
// their places come within the visible area and its margin (VisibleSlots), checked after a fill
// and whenever a scroll view above it changes its view while the list is near it (the list
// sleeps in between), and are kept from then on, each with the whole life of a tile. The places of
// the tiles not built yet are kept in the content's layout group, so the content has its whole size
// (scroll range, snapping) from the start. Until it is built, a story's tile is not in storyItems;
// a story that is the pending one (NotificationManager::storyID) has its tile, and every tile
// before it, built at once, so that it opens as soon as it fills. A list filled before the
// layout placed it (a home section) has its title and description set at once, but the layout
// measures them only once the list is found near the view.
class StoryListViewer : public ComponentBase<StoryListViewer> {
  public:
    using SelectHandler = std::function<void(StoryItem*)>;
    using Tiles = std::vector<Ref<StoryItem>>;
    using Completion = std::function<void(const Tiles&)>;

    // Scene wiring. titleText and detailText may be left unwired; storyItem is the tile
    // template (an object carrying a StoryItem); parentContent is where the tiles go.
    Ref<Text> titleText;
    Ref<Text> detailText;
    Ref<SceneObject> storyItem;
    Ref<SceneObject> parentContent;
    // Tiles are built as they come near the view instead of all at once.
    bool buildOnlyWhatShows = false;
    // Whether the list stands where the layout put it: a SetData then builds at once the tiles
    // that show. A list just cloned, which the layout places only after the build, is given false
    // and builds on its next frame (a tile of the pending story is built at once all the same).
    bool placed = true;

    // The tiles this viewer created, in creation order.
    Tiles storyItems;
    SelectHandler onSelectStory;

    // Section form: title from data["name"] and description from data["description"] (each
    // needed only where its text is wired), then the previous tiles are destroyed and one tile
    // per identifier of data["stories"] is created. A missing key raises ConversionError (after
    // the clearing only when "stories" is the one missing). `callback` receives storyItems.
    void SetData(const DocumentMap& data, SelectHandler onSelect, Completion callback = nullptr);
    // List form: one tile per story document, filled from the document; it does not clear, so a
    // second call appends.
    void SetData(const std::string& title, const std::string& description,
                 const std::vector<DocumentMap>& list, SelectHandler onSelect,
                 Completion callback = nullptr);
    void OnStorySelected(StoryItem* item);
    // The tile whose filled document has "id" == storyId, with its progress refreshed; when
    // there is none, a new tile for the story (addNew) or none.
    StoryItem* UpdateStoryItem(const std::string& storyId, bool addNew);
    // Refreshes the progress bars of the filled tiles.
    void UpdateStoriesProgress();
    // Fetches again the story of every built tile whose document did not arrive (the read
    // failed or found nothing): the reader's Retry, or the list's screen opened again.
    void FillUnfilledTiles();
    // Destroys every tile; the texts and the handler stay.
    void Clear();

    // Builds the tiles whose places have come near the view, then sleeps until the view changes.
    void Update(float deltaTime) override;
    // Tiles of the last calls not built yet.
    size_t waitingCount() const { return waiting_.size(); }

  private:
    // A tile to build: from a story identifier (section form) or a story document (list form).
    struct Waiting {
        std::string id;
        std::optional<DocumentMap> data;
    };

    // After a fill: the tiles that must exist or show now (all of them when the list builds
    // everything), the places of the rest, then the fill's completion.
    void BuildFirstTiles(const Completion& callback);
    // Builds the first `count` waiting tiles, in order.
    void BuildWaiting(size_t count);
    // Builds one tile; false when none could be made (no template).
    bool Build(const Waiting& waiting);
    // Builds every waiting tile up to the pending story's last one.
    void BuildThroughPendingStory();
    // Builds the waiting tiles whose places show now.
    void BuildShown();
    // Sleeps until a scroll view above changes its view near the list (or a new fill).
    void SleepUntilTheViewChanges();
    // Whether the list's content meets the area that shows (margin included).
    bool NearTheView() const;
    void DeferTexts(bool deferred);
    // Tells the content's layout group how many places the waiting tiles take.
    void ReservePlaces();
    LayoutGroup* ContentGroup();

    // Clones the template under parentContent as the last child; its StoryItem (or none).
    StoryItem* CloneTile(SceneObject*& tileObject);
    // Activates a tile's clone (unless its fill hid it) and keeps the tile.
    void Keep(SceneObject& tileObject, StoryItem& tile);
    SelectHandler Handler();

    std::deque<Waiting> waiting_;
    bool textsDeferred_ = false;
    Ref<LayoutGroup> group_;
};

}  // namespace kavlo
