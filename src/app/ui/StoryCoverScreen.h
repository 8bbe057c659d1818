#pragma once

#include <string>
#include <vector>

#include "app/ui/SharedLinkToast.h"
#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class EpisodeItem;
class Image;
class SceneObject;
class StoryMarks;
class Text;

// The story cover screen: one story before it is read. It shows the story's landscape picture,
// name and author, the wish-list mark and one episode row per episode with the reader's
// progress. A row opens the reading screen on its episode (the cover hides itself and logs the
// story's start or resume); coming back from reading refreshes the row, logs the story's
// progress and, once the whole story is read, asks for a rating. It also shares the story as a
// short link and adds it to or removes it from the wish list. The back key (polled while the
// screen is shown) and the back button return to the home screen.
class StoryCoverScreen : public ComponentBase<StoryCoverScreen> {
  public:
    // Scene wiring.
    Ref<Image> coverImage;
    Ref<Text> storyNameText;
    Ref<Text> authorNameText;
    Ref<SceneObject> parentContent;  // where the rows go, in episode order
    Ref<EpisodeItem> episodeItemTemplate;
    Ref<SceneObject> likedFill;  // active exactly when the story is in the wish list
    // Optional: a text that shows a shared link for a few seconds (desktop), inside a panel
    // object (its parent) that is shown with it.
    Ref<Text> shareToast;
    // Optional: the label of the "Download story" button, which reads "Cancel download" while
    // the story downloads.
    Ref<Text> downloadText;
    // Optional: what the story is: "Genre · N episodes · About M min", and its description.
    Ref<Text> detailsText;
    Ref<Text> descriptionText;
    // Optional: the label of the button that starts or continues the story (StartReading) and
    // the mark shown once it is read to the end.
    Ref<Text> startText;
    Ref<SceneObject> finishedMark;
    // Optional: the story's bookmarks below the episodes ("Your marks"), shown with the reading.
    Ref<StoryMarks> marks;
    float shareToastSeconds = 4;

    // The story shown; the reading screen receives it.
    DocumentMap currentStory;
    // The rows of the current story, in episode order.
    std::vector<Ref<EpisodeItem>> episodeItems;
    // The row last opened; refreshed when the reader comes back.
    Ref<EpisodeItem> selectedEpisode;

    // Shown (again): a picture of it that failed is asked for again.
    void OnEnable() override;
    // Each frame while shown: the back key runs Back.
    void Update(float deltaTime) override;

    // Shows the screen for story `data`: cleans it, fills the texts, requests the picture, builds
    // one row per episode (a row may open itself for a pending story) and sets the wish-list
    // mark.
    void SetData(const DocumentMap& data);
    // Hides the cover, hands the story and the row's episode to the reading screen, then logs.
    void OnSelectEpisode(EpisodeItem* episodeItem);
    // After the reading screen has shown this screen again: refreshes the row, asks for a rating
    // when the story is read through (then logs its completion) and logs the story's progress.
    void BackFromReading();
    // The profile's progress of the story over its episode count: the read share of the whole
    // story; 0 for a story without episodes.
    float GetCurrentStoryProgress();
    // Story resume when any of the story was read before, story start otherwise.
    void LogEvents();
    // Hides the cover and returns to the home screen, which then refreshes its lists.
    void Back();
    // Requests a short link for the story and shares it (with "id", "name" and "landscape_icon").
    void Share();
    // "Download story": fetches every episode of the story onto the device (the rows follow each
    // download and mark the episodes on the device); while it runs, cancels it.
    void DownloadStory();
    // Marks the rows whose episodes are on the device and shows the download button's label.
    void ShowOffline();
    // "Start" / "Continue" / "Read again": opens the episode and page StoryReading gives, as its
    // row would.
    void StartReading();
    // The details line, the start button's label and the finished mark, from the profile now.
    void ShowReading();
    // Toggles the story in the wish list, by what the mark shows.
    void AddToLibrary();
    // Clears the picture and the texts and destroys the rows.
    void Clean();

  private:
    std::string StoryId() const;
    // The link reaches AppManager's Share; on the desktop it also goes to the clipboard and
    // shows for a while.
    void OnShortLink(const std::string& url);

    SharedLinkToast toast_;
};

}  // namespace kavlo
