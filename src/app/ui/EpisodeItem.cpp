/*
 * Fills one episode row from its document map and runs the ad step when the row is selected.
 * SetData stores the callback and the map first, then sets title, ad mark and progress, and ends
 * by calling OnSelect itself when the pending story in NotificationManager points at this row. The
 * marks' active state is shared: OnSelect chooses the ad by it, and FitTitle measures the title
 * against it, so FitTitle runs again after a mark changes.
 */
#include "app/ui/EpisodeItem.h"

#include <algorithm>

#include "app/managers/AdsManager.h"
#include "app/managers/AppManager.h"
#include "app/managers/NotificationManager.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace kavlo {
namespace {

// Whether the episode's "index" reads as the whole number 1; a value that is no whole number is
// simply not the first episode.
bool IsFirstEpisode(const DocumentMap& data) {
    if (!data.ContainsKey(Const::Index)) return false;
    try {
        return Convert::ToInt32(data.At(Const::Index)) == 1;
    } catch (const ConversionError&) {
        return false;
    }
}

}  // namespace

void EpisodeItem::SetData(const DocumentMap& data, float progress,
                          std::function<void(EpisodeItem*)> Callback) {
    onSelect = std::move(Callback);
    episodeData = data;
    if (data.ContainsKey(Const::Name) && titleText)
        titleText->text = Convert::ToString(data.At(Const::Name));
    if (data.ContainsKey(Const::Ad) && adIcon) {
        const bool ad = Convert::ToBoolean(data.At(Const::Ad));
        adIcon->SetActive(ad && AppManager::Instance()->IsEpiosdeUnlockAdEnabled());
    }
    UpdateProgress(progress);
    FitTitle();
    if (NotificationManager::storyID.empty()) return;
    const std::string& pendingEpisode = NotificationManager::episodeID;
    const bool pending = pendingEpisode.empty()
                             ? IsFirstEpisode(data)
                             : data.ContainsKey(Const::ID) &&
                                   Convert::ToString(data.At(Const::ID)) == pendingEpisode;
    if (!pending) return;
    // Set before OnSelect, because the callback receives this row and may read openAtPage at once.
    // pendingEpisode refers to the manager's own string, so it is read before SetPending runs.
    openAtPage = pendingEpisode.empty() ? -1 : NotificationManager::pageIndex;
    OnSelect();
    NotificationManager::SetPending("");
}

void EpisodeItem::UpdateProgress(float progress) {
    if (progress <= 0.01f || !progressBar) return;
    progressBar->SetFillAmount(progress);
    if (SceneObject* panel = progressBar->object().parent()) panel->SetActive(true);
}

void EpisodeItem::ShowOnDevice(bool onDevice) {
    if (onDeviceMark) onDeviceMark->SetActive(onDevice);
    FitTitle();
}

void EpisodeItem::ShowDownload(float fraction) {
    if (!downloadBar) return;
    SceneObject* panel = downloadBar->object().parent();
    // A negative fraction hides the panel but leaves the last fill in place; 0 still shows the
    // panel, with an empty bar.
    if (fraction >= 0) downloadBar->SetFillAmount(fraction);
    if (panel) panel->SetActive(fraction >= 0);
    FitTitle();
}

void EpisodeItem::FitTitle() {
    auto* title = titleText ? titleText->object().GetComponent<RectTransform>() : nullptr;
    auto* row = object().GetComponent<RectTransform>();
    if (!title || !row || !title->Stretches()) return;
    // The title runs to the row's right margin, or to the first mark shown at the right.
    const Rect r = row->WorldRect();
    // With pivot x 0 and anchored x 16 the left is 16. A mark starting 40 before the row's right
    // edge needs 40 + 8 = 48, so the width becomes -(16 + 48) = -64: the title stops 48 short of
    // that edge.
    float inset = title->anchoredPosition.x - title->sizeDelta.x * title->pivot.x;  // its left
    const float margin = inset;
    SceneObject* download = downloadBar ? downloadBar->object().parent() : nullptr;
    for (SceneObject* mark : {adIcon.get(), onDeviceMark.get(), download}) {
        if (!mark || !mark->activeSelf()) continue;
        if (auto* rt = mark->GetComponent<RectTransform>())
            inset = std::max(inset, r.xMax() - rt->WorldRect().x + 8);
    }
    title->sizeDelta = {-(margin + inset), title->sizeDelta.y};
}

void EpisodeItem::OnRewardedVideo(bool success) {
    if (!success && AppManager::Instance()->ShowAdOnNovelStart())
        AdsManager::Instance()->ShowInterstitialAd();
}

void EpisodeItem::OnSelect() {
    if (adIcon && adIcon->activeSelf()) {
        // The handler is static and holds no row, so the ad's answer may come after the row is
        // gone.
        AdsManager::Instance()->ShowRewardedVideo(&EpisodeItem::OnRewardedVideo);
    } else if (AppManager::Instance()->ShowAdOnNovelStart()) {
        AdsManager::Instance()->ShowInterstitialAd();
    }
    if (onSelect) onSelect(this);
}

}  // namespace kavlo
