#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class SceneObject;
class StoryItem;
class Text;

// A titled list of story tiles: sets its title and description, clones one tile per story under
// its content in the order given, forwards a tile's selection to its owner screen, and later
// finds, refreshes or adds the tile of one story. It owns its tiles and destroys them in Clear.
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
    // Destroys every tile; the texts and the handler stay.
    void Clear();

  private:
    // Clones the template under parentContent as the last child; its StoryItem (or none).
    StoryItem* CloneTile(SceneObject*& tileObject);
    // Activates a tile's clone (unless its fill hid it) and keeps the tile.
    void Keep(SceneObject& tileObject, StoryItem& tile);
    SelectHandler Handler();
};

}  // namespace kavlo
