/*
 * Fills one story tile from its document and the reader profile. The overloads that take a handler
 * store it and the identifier, then end in the one-argument SetData, directly or through LoadData
 * once the document arrives. Picture loading waits for two events that may come in either order,
 * the fill and OnVisible, so both call LoadImage and its flags decide. UpdateData later redraws
 * the reading progress from the stored document without fetching it again.
 */
#include "app/ui/StoryItem.h"

#include <exception>

#include "app/classes/ReaderProfile.h"
#include "app/classes/StoryReading.h"
#include "app/classes/User.h"
#include "app/managers/AppManager.h"
#include "app/managers/FirestoreManager.h"
#include "app/managers/NotificationManager.h"
#include "app/managers/StorageManager.h"
#include "app/ui/LayoutRefresh.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace kavlo {

namespace {

// The panel object (parent) of a wired widget, or none.
SceneObject* PanelOf(Component* widget) { return widget ? widget->object().parent() : nullptr; }

// Not yet a share: callers divide it by the episode count. A story missing from the profile gives
// 0.
float StoryProgress(const Component& tile, const std::string& storyId) {
    const User::Story* story = ReaderProfile::Of(tile.context()).Current().GetStory(storyId);
    return story ? story->progress : 0.0f;
}

}  // namespace

// Does nothing when the text is unwired or has no parent.
void StoryItem::SetPanel(const Ref<Text>& text, bool active) {
    if (SceneObject* panel = PanelOf(text.get())) panel->SetActive(active);
}

// The handler and identifier must be in place before LoadData: a cached document fills the tile
// within that call, and the fill may already report the tile to the handler.
void StoryItem::SetData(const std::string& storyId, Callback onSelect) {
    onSelectStory = std::move(onSelect);
    StoryID = storyId;
    LoadData();
}

// The document must carry an id here, as it is read without a check.
void StoryItem::SetData(const DocumentMap& data, Callback onSelect) {
    onSelectStory = std::move(onSelect);
    StoryID = Convert::ToString(data.At(Const::ID));
    SetData(data);
}

void StoryItem::LoadData() {
    FirestoreManager* gateway = FirestoreManager::Instance();
    // Without a gateway the tile stays unfilled, and OnSelect ignores it because storyData is
    // absent.
    if (!gateway) return;
    const std::string path = Util::ToPath({Const::Stories, StoryID});
    Ref<StoryItem> self(this);
    gateway->GetDocument(path, [self](DocumentMap data) {
        if (!self) return;  // the tile was destroyed while its document was on its way
        // The fill runs inside the frame loop here (or inside a list build, for a cached
        // document): a story document that cannot be read stops this tile, not the app.
        try {
            self->SetData(data);
        } catch (const std::exception& error) {
            Log::Error(error.what());
        }
    });
}

// Does not set StoryID, which UpdateData uses for the profile lookup, so a direct caller must have
// set it to this document's story. The progress panel is hidden first, so a refill with little or
// no progress does not keep the old bar on show.
void StoryItem::SetData(const DocumentMap& data) {
    if (SceneObject* panel = PanelOf(progressbar.get())) panel->SetActive(false);
    storyData = data;

    if (data.ContainsKey(Const::Views) && viewsText) {
        // A view count that is no 32-bit whole number leaves the template's text.
        try {
            viewsText->text = Util::ToKNumber(Convert::ToInt32(data.At(Const::Views)));
        } catch (const ConversionError& error) {
            Log::Error(error.what());
        }
    }
    if (data.ContainsKey(Const::Name) && nameText)
        nameText->text = Convert::ToString(data.At(Const::Name));

    AppManager* app = AppManager::Instance();
    // Without an AppManager the name panel is hidden, as if names were switched off.
    if (iconType == IconType::PORTRAIT_ICON) SetPanel(nameText, app && app->IsStoryNameEnabled());

    if (data.ContainsKey(Const::Publish) && !Util::IsPublished(data.At(Const::Publish))) {
        // The fill carries on after hiding the tile, so its data is complete, but the pending
        // check below also requires a published story and will not open it.
        hiddenAsUnpublished_ = true;
        object().SetActive(false);
        // The list closes the gap before the frame is drawn; hidden tiles share one refresh.
        LayoutRefresh::AtEndOfFrame();
    }

    if (data.ContainsKey(Const::Episodes)) {
        const size_t count = Util::ToDictionaryList(data.At(Const::Episodes)).size();
        const float progress = StoryProgress(*this, Convert::ToString(data.At(Const::ID)));
        if (progressbar) {
            // A progress of 1.5 over 3 episodes fills half the bar. 0.02 over 3 is about 0.007,
            // under the 0.01 limit, so the panel stays hidden.
            progressbar->SetFillAmount(count == 0 ? 0.0f : progress / static_cast<float>(count));
            if (progressbar->fillAmount() > 0.01f) {
                if (SceneObject* panel = PanelOf(progressbar.get())) panel->SetActive(true);
            }
        }
        if (episodeCountText && iconType == IconType::PORTRAIT_ICON && app &&
            app->IsEpisodeCountEnabled()) {
            episodeCountText->text = std::to_string(count) + " Episodes";
            SetPanel(episodeCountText, true);
        }
    }
    ShowFinished();

    const std::string& pending = NotificationManager::storyID;
    if (data.ContainsKey(Const::ID) && Convert::ToString(data.At(Const::ID)) == pending &&
        data.ContainsKey(Const::Publish) && Util::IsPublished(data.At(Const::Publish))) {
        // Runs inside the fill, after the texts and progress are set. LoadImage still uses this
        // tile once the handler returns, so the handler must not destroy it on the spot.
        if (onSelectStory) onSelectStory(this);
    }

    LoadImage();
}

// Returning early for a missing document or key leaves isImageLoaded false, so a later fill can
// still ask. Once it is set there is no second request, even if no StorageManager was there to
// take the first.
void StoryItem::LoadImage() {
    if (!isVisible || isImageLoaded) return;
    const std::string key = Util::GetIconString(iconType);
    if (!storyData || !storyData->ContainsKey(key)) return;
    isImageLoaded = true;
    if (StorageManager* storage = StorageManager::Instance())
        storage->LoadImage(Convert::ToString(storyData->At(key)), iconImage.get(), nullptr);
}

void StoryItem::UpdateData() {
    if (!storyData || !storyData->ContainsKey(Const::Episodes)) return;
    const size_t count = Util::ToDictionaryList(storyData->At(Const::Episodes)).size();
    const float progress = StoryProgress(*this, StoryID);
    if (!progressbar) return;
    progressbar->SetFillAmount(count == 0 ? 0.0f : progress / static_cast<float>(count));
    if (progressbar->fillAmount() > 0.01f) {
        if (SceneObject* panel = PanelOf(progressbar.get())) panel->SetActive(true);
    }
    ShowFinished();
}

// Needs the document as well as the mark, because whether the story is finished is worked out from
// its episodes and the current profile.
void StoryItem::ShowFinished() {
    if (!finishedMark || !storyData) return;
    finishedMark->SetActive(
        StoryReading(&ReaderProfile::Of(context()).Current(), *storyData).Finished());
}

void StoryItem::OnSelect() {
    if (!storyData) return;
    if (onSelectStory) onSelectStory(this);
}

void StoryItem::OnVisible() {
    // Must be set before the call, since LoadImage returns at once for a tile not yet seen.
    isVisible = true;
    LoadImage();
}

void StoryItem::OnDelete() {
    if (onDelete) onDelete(this);
}

}  // namespace kavlo
