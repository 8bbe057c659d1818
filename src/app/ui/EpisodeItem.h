#pragma once

#include <cstdint>
#include <functional>

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Image;
class SceneObject;
class Text;

// One episode row of the story cover screen: the episode's title, the ad mark (opening plays a
// rewarded video) and the reader's progress in it. Selecting it runs the ad step and reports the
// row to the cover screen at once, so the reading screen opens beneath the ad. The row of the
// first episode opens itself while a story is pending (opened from a share link or a push
// message) and clears the pending story.
class EpisodeItem : public ComponentBase<EpisodeItem> {
  public:
    // Scene wiring.
    Ref<Text> titleText;
    Ref<SceneObject> adIcon;
    // A filled image (0..1) inside a panel object (its parent) that is shown once there is
    // progress to show.
    Ref<Image> progressBar;
    // Optional: the mark shown while the episode's file is on the device, and a filled image
    // inside a panel (its parent) that follows the episode's download while "Download story"
    // runs.
    Ref<SceneObject> onDeviceMark;
    Ref<Image> downloadBar;

    DocumentMap episodeData;
    // The page to open at when the row opened itself for a link to a page; -1 otherwise (the
    // reader's own page). The cover takes it when it opens the reading screen.
    int32_t openAtPage = -1;
    std::function<void(EpisodeItem*)> onSelect;

    // Keeps the callback and the episode map, shows the title, the ad mark ("ad" true and the
    // setting "episode_unlockAd" on; without "ad" the mark stays as the template has it) and the
    // progress, then opens the row when a story is pending and this is its episode: the one the
    // pending link names (opened at the link's page), or the one with "index" 1 when it names
    // none.
    void SetData(const DocumentMap& data, float progress,
                 std::function<void(EpisodeItem*)> Callback);
    // Above 0.01: fills the bar to `progress` and shows its panel. Otherwise changes nothing.
    void UpdateProgress(float progress);
    void ShowOnDevice(bool onDevice);
    // A fraction 0..1 shows the download bar filled to it; a negative one hides it.
    void ShowDownload(float fraction);
    // The ad step (a rewarded video when the ad mark is shown, else the start interstitial when
    // the settings ask for one), then onSelect with this row, without waiting for the ad.
    void OnSelect();

  private:
    // Gives the title the row's width up to the marks shown at its right.
    void FitTitle();
    // After a rewarded video: none shown means the start interstitial rule applies instead.
    static void OnRewardedVideo(bool success);
};

}  // namespace kavlo
