#include "app/ui/StoryListViewer.h"

#include "app/ui/StoryItem.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Text.h"

namespace kavlo {

StoryListViewer::SelectHandler StoryListViewer::Handler() {
    Ref<StoryListViewer> self(this);
    return [self](StoryItem* item) {
        if (self) self->OnStorySelected(item);
    };
}

StoryItem* StoryListViewer::CloneTile(SceneObject*& tileObject) {
    tileObject = nullptr;
    if (!storyItem) return nullptr;
    tileObject = &scene().Clone(*storyItem, parentContent.get());
    return tileObject->GetComponent<StoryItem>();
}

void StoryListViewer::Keep(SceneObject& tileObject, StoryItem& tile) {
    if (!tile.hiddenAsUnpublished()) tileObject.SetActive(true);
    storyItems.emplace_back(&tile);
}

void StoryListViewer::SetData(const DocumentMap& data, SelectHandler onSelect,
                              Completion callback) {
    onSelectStory = std::move(onSelect);
    if (titleText) titleText->text = Convert::ToString(data.At(Const::Name));
    if (detailText) detailText->text = Convert::ToString(data.At(Const::Description));
    Clear();
    const std::vector<std::string> ids = Util::ToStringArray(data.At(Const::Stories));
    for (const std::string& id : ids) {
        SceneObject* tileObject = nullptr;
        StoryItem* tile = CloneTile(tileObject);
        if (!tile) break;
        tile->SetData(id, Handler());
        Keep(*tileObject, *tile);
    }
    if (callback) callback(storyItems);
}

void StoryListViewer::SetData(const std::string& title, const std::string& description,
                              const std::vector<DocumentMap>& list, SelectHandler onSelect,
                              Completion callback) {
    onSelectStory = std::move(onSelect);
    if (titleText) titleText->text = title;
    if (detailText) detailText->text = description;
    for (const DocumentMap& story : list) {
        SceneObject* tileObject = nullptr;
        StoryItem* tile = CloneTile(tileObject);
        if (!tile) break;
        // A story that cannot be read must not leave an empty clone behind.
        try {
            tile->SetData(story, Handler());
        } catch (...) {
            scene().Destroy(*tileObject);
            throw;
        }
        Keep(*tileObject, *tile);
    }
    if (callback) callback(storyItems);
}

void StoryListViewer::OnStorySelected(StoryItem* item) {
    if (onSelectStory) onSelectStory(item);
}

StoryItem* StoryListViewer::UpdateStoryItem(const std::string& storyId, bool addNew) {
    for (const auto& ref : storyItems) {
        StoryItem* tile = ref.get();
        if (!tile || !tile->storyData || !tile->storyData->ContainsKey(Const::ID)) continue;
        if (Convert::ToString(tile->storyData->At(Const::ID)) == storyId) {
            tile->UpdateData();
            return tile;
        }
    }
    if (!addNew) return nullptr;
    SceneObject* tileObject = nullptr;
    StoryItem* tile = CloneTile(tileObject);
    if (!tile) return nullptr;
    tile->SetData(storyId, Handler());
    Keep(*tileObject, *tile);
    return tile;
}

void StoryListViewer::UpdateStoriesProgress() {
    for (const auto& ref : storyItems)
        if (StoryItem* tile = ref.get(); tile && tile->storyData) tile->UpdateData();
}

void StoryListViewer::Clear() {
    for (const auto& ref : storyItems)
        if (StoryItem* tile = ref.get()) scene().Destroy(tile->object());
    storyItems.clear();
}

}  // namespace kavlo
