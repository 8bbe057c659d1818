#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/util/Enums.h"
#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Image;
class SceneObject;
class Text;

// One story tile of a list. Given a story identifier it fetches the story document itself (a
// cached document fills the tile before SetData returns); given the document it fills at once.
// It shows the view count, the name, the episode count and a reading-progress bar from the
// reader profile, and requests its picture once, at the first moment it has been seen and holds
// the picture key of its shape. An unpublished story hides the tile for good; the tile of the
// pending story (NotificationManager::storyID) reports itself to its owner as soon as it fills.
class StoryItem : public ComponentBase<StoryItem> {
  public:
    using Callback = std::function<void(StoryItem*)>;

    // Scene wiring. nameText, episodeCountText and progressbar each sit inside a panel object
    // (their parent) that the tile shows or hides; episodeCountText may be left unwired.
    Ref<Text> viewsText;
    Ref<Image> iconImage;
    Ref<Text> nameText;
    Ref<Text> episodeCountText;
    Ref<Image> progressbar;
    // Optional: the mark shown while the story is read to the end (StoryReading).
    Ref<SceneObject> finishedMark;
    // Chooses the picture key; only PORTRAIT_ICON tiles manage the name and count panels.
    IconType iconType = IconType::PORTRAIT_ICON;

    // The story document, absent until the fill.
    std::optional<DocumentMap> storyData;
    std::string StoryID;
    Callback onSelectStory;
    Callback onDelete;
    // Set once the tile has come into view; never reset.
    bool isVisible = false;
    // Set when the picture has been requested (at most once per tile).
    bool isImageLoaded = false;

    // Keeps the handler and the identifier, then fetches the document.
    void SetData(const std::string& storyId, Callback onSelect);
    // Keeps the handler, takes the identifier from data["id"], then fills from `data`.
    void SetData(const DocumentMap& data, Callback onSelect);
    // The fill. Errors reading the document (a value that cannot be converted) are raised.
    void SetData(const DocumentMap& data);
    // Fetches "/stories/" + StoryID and fills the tile with it. A fill that fails is logged at
    // error level and leaves the tile as far as it got.
    void LoadData();
    // Refreshes the progress bar from the profile (shows its panel above 0.01, never hides it)
    // and the finished mark.
    void UpdateData();
    // The tile's button: reports the tile to its owner. A tile whose document has not arrived
    // does nothing (its owner would have no story to open).
    void OnSelect();
    // The tile has come to overlap the visible area: marks it seen and tries the picture.
    void OnVisible();
    void OnDelete();

    // Whether a fill found the story unpublished and hid the tile; a hidden tile stays hidden,
    // also when its list viewer activates it after the fill.
    bool hiddenAsUnpublished() const { return hiddenAsUnpublished_; }

  private:
    void LoadImage();
    void ShowFinished();
    void SetPanel(const Ref<Text>& text, bool active);

    bool hiddenAsUnpublished_ = false;
};

}  // namespace kavlo
