/*
 * Fills a list through a queue: both SetData forms put stories in waiting_, and building takes
 * them from its front, clones a tile, fills it and appends it to storyItems. Update builds more as
 * places come near the view, then chooses which scroll views should wake it and sleeps.
 * ReservePlaces passes the queue's length on to the layout group, so it has to follow changes to
 * the queue. Deferred title and description texts are the other reason for the list to stay awake
 * or be woken.
 */
#include "app/ui/StoryListViewer.h"

#include <algorithm>
#include <exception>

#include "app/managers/NotificationManager.h"
#include "app/ui/StoryItem.h"
#include "app/ui/VisibleSlots.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

namespace kavlo {

StoryListViewer::SelectHandler StoryListViewer::Handler() {
    Ref<StoryListViewer> self(this);
    // Tiles go through OnStorySelected, so a tap calls the onSelectStory set at that moment, not
    // the one in place when the tile was built.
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
    // Called after the fill, which may already have found the story unpublished and hidden the
    // tile; activating it here would bring it back.
    if (!tile.hiddenAsUnpublished()) tileObject.SetActive(true);
    storyItems.emplace_back(&tile);
}

void StoryListViewer::SetData(const DocumentMap& data, SelectHandler onSelect,
                              Completion callback) {
    onSelectStory = std::move(onSelect);
    if (titleText) titleText->text = Convert::ToString(data.At(Const::Name));
    if (detailText) detailText->text = Convert::ToString(data.At(Const::Description));
    // Comes after the two texts are read, so a missing name or description throws while the old
    // tiles are still in place.
    Clear();
    const std::vector<std::string> ids = Util::ToStringArray(data.At(Const::Stories));
    for (const std::string& id : ids) waiting_.push_back(Waiting{id, std::nullopt});
    BuildFirstTiles(callback);
}

void StoryListViewer::SetData(const std::string& title, const std::string& description,
                              const std::vector<DocumentMap>& list, SelectHandler onSelect,
                              Completion callback) {
    onSelectStory = std::move(onSelect);
    if (titleText) titleText->text = title;
    if (detailText) detailText->text = description;
    // A story without an id is queued under an empty one, which cannot match the pending story
    // because an empty pending id is ruled out first.
    for (const DocumentMap& story : list)
        waiting_.push_back(Waiting{
            story.ContainsKey(Const::ID) ? Convert::ToString(story.At(Const::ID)) : "", story});
    BuildFirstTiles(callback);
}

void StoryListViewer::BuildFirstTiles(const Completion& callback) {
    // An earlier fill may have left the list asleep, and Update has to run for the new queue.
    Wake();
    // A list the layout has not placed yet may lie far from the view: its texts are measured
    // once it is known to be near it.
    DeferTexts(buildOnlyWhatShows && !placed);
    if (buildOnlyWhatShows) {
        BuildThroughPendingStory();
        // BuildShown measures with the group's reservedSlotSize, so the size must be set before it
        // runs.
        ReservePlaces();
        if (placed) BuildShown();
    } else {
        BuildWaiting(waiting_.size());
    }
    ReservePlaces();
    // The callback sees the tiles built so far, including those of earlier appending calls, but
    // not the stories still waiting.
    if (callback) callback(storyItems);
}

bool StoryListViewer::Build(const Waiting& waiting) {
    SceneObject* tileObject = nullptr;
    StoryItem* tile = CloneTile(tileObject);
    if (!tile) return false;
    if (!waiting.data) {
        tile->SetData(waiting.id, Handler());
    } else {
        // A story that cannot be read must not leave an empty clone behind.
        try {
            tile->SetData(*waiting.data, Handler());
        } catch (...) {
            scene().Destroy(*tileObject);
            throw;
        }
    }
    Keep(*tileObject, *tile);
    return true;
}

void StoryListViewer::BuildWaiting(size_t count) {
    // BuildShown can ask for more places than there are stories left.
    count = std::min(count, waiting_.size());
    for (size_t i = 0; i < count; ++i) {
        const Waiting next = std::move(waiting_.front());
        // Taken off the queue before it is built, so a story is not both waiting and built while
        // its tile fills.
        waiting_.pop_front();
        bool built = false;
        try {
            built = Build(next);
        } catch (...) {
            // The list ends at a story that cannot be read; the tiles before it stay.
            waiting_.clear();
            throw;
        }
        if (!built) {
            // Without a tile to clone the rest would fail the same way; emptying the queue keeps
            // Update from trying again.
            waiting_.clear();
            return;
        }
    }
}

void StoryListViewer::BuildThroughPendingStory() {
    const std::string& pending = NotificationManager::storyID;
    if (pending.empty()) return;
    // Searched from the back to reach the last copy: with A, P, B, P, C waiting and P pending, i
    // stops at 3 and four tiles are built, leaving C.
    for (size_t i = waiting_.size(); i-- > 0;) {
        if (waiting_[i].id == pending) {
            BuildWaiting(i + 1);
            return;
        }
    }
}

LayoutGroup* StoryListViewer::ContentGroup() {
    // Looked up once and kept; a group that was not found, or has since been destroyed, is looked
    // up again on the next call.
    if (!group_ && parentContent) group_ = parentContent->GetComponent<LayoutGroup>();
    return group_.get();
}

void StoryListViewer::ReservePlaces() {
    LayoutGroup* group = ContentGroup();
    if (!group) return;
    // Built tiles take their own places, so only the rest are reserved: 30 stories with 8 built
    // leave 22.
    group->reservedSlots = static_cast<int>(waiting_.size());
    if (storyItem)
        if (const auto* rt = storyItem->GetComponent<RectTransform>()) {
            const Rect r = rt->rect();
            // The template's size stands in for tiles that do not exist yet.
            group->reservedSlotSize = {r.width, r.height};
        }
}

void StoryListViewer::Update(float /*deltaTime*/) {
    // Set before the checks below, so that later fills build what shows at once instead of waiting
    // a frame.
    placed = true;
    if (textsDeferred_ && NearTheView()) DeferTexts(false);
    if (!waiting_.empty()) BuildShown();
    // Comes last because the choice of what to wait for depends on what is still queued or
    // deferred after the steps above.
    SleepUntilTheViewChanges();
}

void StoryListViewer::DeferTexts(bool deferred) {
    textsDeferred_ = deferred;
    for (Text* text : {titleText.get(), detailText.get()})
        if (text) text->measureDeferred = deferred;
}

bool StoryListViewer::NearTheView() const {
    const RectTransform* content =
        parentContent ? parentContent->GetComponent<RectTransform>() : nullptr;
    // With no rectangle to compare, the list counts as near, or its texts might never be measured.
    if (!content) return true;
    const std::optional<Rect> area = VisibleSlots::AreaAround(*parentContent);
    if (!area) return false;
    const Rect shown = area->Intersect(content->WorldRect());
    // One side above zero is enough, so an overlap 300 wide and 0 high still counts as near.
    return shown.width > 0 || shown.height > 0;
}

void StoryListViewer::SleepUntilTheViewChanges() {
    // Nothing left to build nor to measure: a new fill wakes the list.
    if (waiting_.empty() && !textsDeferred_) {
        Sleep();
        return;
    }
    const RectTransform* content =
        parentContent ? parentContent->GetComponent<RectTransform>() : nullptr;
    if (!content) {
        DeferTexts(false);
        return;
    }
    // A scroll view along the list's own direction can bring new places near the view whenever
    // it moves; one across it only by bringing the list near the view in the first place.
    const LayoutGroup* group = ContentGroup();
    const auto* line = dynamic_cast<const HorizontalOrVerticalLayoutGroup*>(group);
    // A grid counts as vertical; with no group at all the list is treated as horizontal.
    const bool vertical =
        dynamic_cast<const GridLayoutGroup*>(group) || (line && line->IsVertical());
    std::vector<ScrollRect*> along, across;
    for (SceneObject* o = parentContent->parent(); o; o = o->parent()) {
        ScrollRect* scroll = o->GetComponent<ScrollRect>();
        if (!scroll || !scroll->IsOn()) continue;
        // For a horizontal row on a vertical page, the row's own view goes to along while tiles
        // wait, and the page goes to across only while the row is not near its view. With nothing
        // left to build, direction no longer matters.
        if (scroll->vertical == vertical && !waiting_.empty())
            along.push_back(scroll);
        else if (!scroll->NearView(*content))
            across.push_back(scroll);
    }
    // Deferred texts wait for a scroll view to bring the list near; with none, they are
    // measured now.
    if (waiting_.empty() && across.empty()) {
        DeferTexts(false);
        Sleep();
        return;
    }
    // Without a scroll view to say when the view changes, the list looks every frame.
    if (along.empty() && across.empty()) {
        DeferTexts(false);
        return;
    }
    // Sleeps before registering, so that a wake given during registration would not be undone.
    Sleep();
    for (ScrollRect* scroll : along) scroll->WakeWhenNearView(*this, *content);
    for (ScrollRect* scroll : across) scroll->WakeWhenNearView(*this, *content);
}

void StoryListViewer::BuildShown() {
    if (waiting_.empty() || !parentContent) return;
    LayoutGroup* group = ContentGroup();
    const auto* content = parentContent->GetComponent<RectTransform>();
    if (!group || !content) return;
    const std::optional<Rect> area = VisibleSlots::AreaAround(*parentContent);
    if (!area) return;
    const int wanted = VisibleSlots::Leading(*content, *group, group->reservedSlotSize, *area);
    // The places in use: the built tiles that are laid out (a hidden tile takes none).
    int used = 0;
    for (const auto& ref : storyItems)
        if (StoryItem* tile = ref.get(); tile && tile->object().activeSelf()) ++used;
    // If 12 places are wanted and 7 tiles are laid out, 5 more are built.
    if (wanted <= used) return;
    try {
        BuildWaiting(static_cast<size_t>(wanted - used));
    } catch (const std::exception& error) {
        // Logged rather than thrown, since this also runs from Update; BuildWaiting has already
        // emptied the queue.
        Log::Error(error.what());
    }
    // Also runs after a failure, so the places of dropped stories are given back.
    ReservePlaces();
}

void StoryListViewer::OnStorySelected(StoryItem* item) {
    if (onSelectStory) onSelectStory(item);
}

StoryItem* StoryListViewer::UpdateStoryItem(const std::string& storyId, bool addNew) {
    for (const auto& ref : storyItems) {
        StoryItem* tile = ref.get();
        // Only a tile whose document has arrived can match, because the id is read from the
        // document.
        if (!tile || !tile->storyData || !tile->storyData->ContainsKey(Const::ID)) continue;
        if (Convert::ToString(tile->storyData->At(Const::ID)) == storyId) {
            tile->UpdateData();
            return tile;
        }
    }
    if (!addNew) return nullptr;
    // A story whose tile is not built yet gets that tile now rather than a second one.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->id != storyId) continue;
        const Waiting found = std::move(*it);
        waiting_.erase(it);
        // The story's reserved place is given up before its tile takes a real one.
        ReservePlaces();
        if (!Build(found)) return nullptr;
        // Keep has just appended the tile, so it is the last one; it stands after the built tiles,
        // ahead of stories that were queued before it.
        return storyItems.back().get();
    }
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

void StoryListViewer::FillUnfilledTiles() {
    for (const auto& ref : storyItems) {
        StoryItem* tile = ref.get();
        // A tile with no StoryID has nothing to fetch by, and one hidden as unpublished has had
        // its answer.
        if (!tile || tile->StoryID.empty() || tile->hiddenAsUnpublished()) continue;
        if (!tile->storyData || !tile->storyData->ContainsKey(Const::ID)) tile->LoadData();
    }
}

void StoryListViewer::Clear() {
    for (const auto& ref : storyItems)
        if (StoryItem* tile = ref.get()) scene().Destroy(tile->object());
    storyItems.clear();
    waiting_.clear();
    // The queue is now empty, so this brings the reserved places down to zero.
    ReservePlaces();
}

}  // namespace kavlo
