/*
 * Fills the cover from one story document and passes control to the reading screen and back.
 * SetData stores the document, and the id, the reading state and the download state are then
 * worked out from it. A row, a bookmark and the start button all end in OnSelectEpisode, which
 * hides the cover; BackFromReading later refreshes the row remembered there. Rows are built one
 * per episode in order, so a row index is also an episode index, which the bookmark, start and
 * download code relies on.
 */
#include "app/ui/StoryCoverScreen.h"

#include <algorithm>
#include <utility>

#include "app/classes/ReaderProfile.h"
#include "app/classes/StoryReading.h"
#include "app/managers/AppManager.h"
#include "app/managers/DynamicLinksManager.h"
#include "app/managers/EventsManager.h"
#include "app/managers/NotificationManager.h"
#include "app/managers/StorageManager.h"
#include "app/ui/EpisodeItem.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/KeyboardNavigator.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryMarks.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace kavlo {

// Empty when the document has no id; DownloadStory and ShowOffline treat that as no story to
// download.
std::string StoryCoverScreen::StoryId() const {
    // Documents from the gateway always carry their "id".
    return currentStory.ContainsKey(Const::ID) ? Convert::ToString(currentStory.At(Const::ID)) : "";
}

void StoryCoverScreen::OnEnable() {
    // Shown again (back from reading): a picture that failed is asked for again.
    if (StorageManager* storage = StorageManager::Instance())
        storage->RetryFailedPictures(&object());
}

void StoryCoverScreen::Update(float /*deltaTime*/) {
    if (KeyboardNavigator::Take(object(), Key::Escape)) Back();
}

// The document is stored early because StoryId, ShowReading and ShowOffline read currentStory, not
// `data`. Clean runs before the fill, so a field this story lacks shows blank instead of the
// previous story's text. ShowReading and ShowOffline come last because both need the finished
// episodeItems.
void StoryCoverScreen::SetData(const DocumentMap& data) {
    object().SetActive(true);
    currentStory = data;
    Clean();
    if (data.ContainsKey(Const::Name) && storyNameText)
        storyNameText->text = Convert::ToString(data.At(Const::Name));
    if (data.ContainsKey(Const::Author) && authorNameText)
        authorNameText->text = Convert::ToString(data.At(Const::Author));
    if (data.ContainsKey(Const::LandscapeIcon))
        StorageManager::Instance()->LoadImage(Convert::ToString(data.At(Const::LandscapeIcon)),
                                              coverImage.get());
    if (data.ContainsKey(Const::Episodes) && episodeItemTemplate) {
        const std::string storyId = StoryId();
        const std::vector<DocumentMap> episodes = Util::ToDictionaryList(data.At(Const::Episodes));
        // A link to an episode this story no longer has opens the story as a story link does.
        if (!NotificationManager::episodeID.empty() &&
            std::none_of(episodes.begin(), episodes.end(), [](const DocumentMap& episode) {
                return episode.ContainsKey(Const::ID) &&
                       Convert::ToString(episode.At(Const::ID)) == NotificationManager::episodeID;
            }))
            NotificationManager::SetPending(NotificationManager::storyID);
        Ref<StoryCoverScreen> self(this);
        for (const DocumentMap& episode : episodes) {
            SceneObject& clone = scene().Clone(episodeItemTemplate->object(), parentContent.get());
            clone.SetActive(true);
            auto* row = clone.GetComponent<EpisodeItem>();
            const float progress = ReaderProfile::Of(context()).Current().GetEpisodeProgress(
                storyId, Convert::ToString(episode.At(Const::ID)));
            // A row for a pending episode may call back from within its own SetData, so
            // OnSelectEpisode can run while this loop is still building and before the row has
            // joined episodeItems. The callback gets the row itself rather than an index, which
            // works at that moment too.
            row->SetData(episode, progress, [self](EpisodeItem* item) {
                if (self) self->OnSelectEpisode(item);
            });
            episodeItems.emplace_back(row);
        }
    }
    if (likedFill)
        likedFill->SetActive(ReaderProfile::Of(context()).Current().IsInWishList(StoryId()));
    if (data.ContainsKey(Const::Description) && descriptionText)
        descriptionText->text = Convert::ToString(data.At(Const::Description));
    ShowReading();
    ShowOffline();
}

void StoryCoverScreen::ShowReading() {
    if (marks) {
        Ref<StoryCoverScreen> self(this);
        // The checks run when a bookmark is chosen, not when it is listed: by then the screen may
        // be gone or the rows replaced.
        marks->Show(StoryId(), episodeItems, [self](size_t index, int page) {
            if (!self || index >= self->episodeItems.size() || !self->episodeItems[index]) return;
            EpisodeItem* row = self->episodeItems[index].get();
            // OnSelectEpisode takes this page and puts -1 back, so it holds for one opening and a
            // later tap on the row does not jump to the bookmark again.
            row->openAtPage = page;
            self->OnSelectEpisode(row);
        });
    }
    const StoryReading reading(&ReaderProfile::Of(context()).Current(), currentStory);
    if (detailsText) {
        std::string details;
        // Joins the parts with a middle dot and skips empty ones, so a missing genre leaves no
        // stray separator: "Drama" and 3 episodes give "Drama · 3 episodes", and without the genre
        // just "3 episodes".
        const auto add = [&details](const std::string& part) {
            if (part.empty()) return;
            if (!details.empty()) details += " \xC2\xB7 ";
            details += part;
        };
        if (currentStory.ContainsKey(CatalogueFields::Genre) &&
            currentStory.At(CatalogueFields::Genre).IsText())
            add(currentStory.At(CatalogueFields::Genre).AsText());
        const size_t count = reading.EpisodeCount();
        add(std::to_string(count) + (count == 1 ? " episode" : " episodes"));
        add(StoryReading::DurationText(reading.EstimatedMinutes()));
        detailsText->text = details;
    }
    if (startText) startText->text = std::string(reading.ActionText());
    if (finishedMark) finishedMark->SetActive(reading.Finished());
}

void StoryCoverScreen::StartReading() {
    const StoryReading reading(&ReaderProfile::Of(context()).Current(), currentStory);
    const StoryReading::Resume resume = reading.Next();
    // A story without episodes has no rows, so whatever index comes back fails this check and the
    // button does nothing.
    if (resume.episodeIndex >= episodeItems.size() || !episodeItems[resume.episodeIndex]) return;
    EpisodeItem* row = episodeItems[resume.episodeIndex].get();
    row->openAtPage = resume.page;
    OnSelectEpisode(row);
}

void StoryCoverScreen::ShowOffline() {
    // The empty id is ruled out first, so a cover without a story cannot match whatever the shelf
    // reports while idle.
    const bool downloading =
        !StoryId().empty() && StorageManager::Instance()->shelf.DownloadingStory() == StoryId();
    const EpisodeShelf& shelf = StorageManager::Instance()->shelf;
    // Starts false for an empty list; otherwise a story without rows would count as fully saved,
    // since no row could disprove it. While the story downloads, the cancel label wins over this
    // result.
    bool everyEpisode = !episodeItems.empty();
    for (auto& row : episodeItems) {
        if (!row) continue;
        const bool kept = shelf.IsOnDevice(row->episodeData);
        row->ShowOnDevice(kept);
        everyEpisode = everyEpisode && kept;
    }
    // Once the whole story is on the device the button says so (pressing it checks again).
    if (downloadText)
        downloadText->text = downloading    ? "Cancel download"
                             : everyEpisode ? "\xE2\x9C\x93 Story saved"
                                            : "Download story";
}

// One button both starts and cancels: a press while this same story is downloading cancels it, any
// other press hands the story to the shelf. The callbacks capture the id as it is now, because
// currentStory may have changed by the time they run.
void StoryCoverScreen::DownloadStory() {
    EpisodeShelf& shelf = StorageManager::Instance()->shelf;
    const std::string storyId = StoryId();
    if (storyId.empty()) return;
    if (shelf.DownloadingStory() == storyId) {
        shelf.CancelStoryDownload();
        return;
    }
    Ref<StoryCoverScreen> self(this);
    // The rows belong to the story shown; another story's cover ignores this download.
    auto rowOf = [self, storyId](size_t index) -> EpisodeItem* {
        if (!self || self->StoryId() != storyId || index >= self->episodeItems.size())
            return nullptr;
        return self->episodeItems[index].get();
    };
    shelf.DownloadStory(
        currentStory,
        [rowOf](size_t index, float fraction) {
            // The row is looked up afresh for each report, so after the same story has been shown
            // again the progress reaches the new rows.
            if (EpisodeItem* row = rowOf(index)) {
                row->ShowDownload(fraction);
                if (fraction >= 1) row->ShowOnDevice(true);
            }
        },
        [self, storyId](bool completed) {
            // Logged before the screen is checked, so an incomplete download leaves a trace even
            // when the cover is gone or shows another story.
            if (!completed) Log::Info("Story {0} is not wholly on the device", storyId);
            if (!self || self->StoryId() != storyId) return;
            // Runs after success and failure alike: -1 replaces the last fraction on each row,
            // then ShowOffline asks the shelf which episodes are really there.
            for (auto& row : self->episodeItems)
                if (row) row->ShowDownload(-1);
            self->ShowOffline();
        });
    // Refreshes the label at once, so it offers the cancel while the shelf reports this story as
    // downloading.
    ShowOffline();
}

// Leaves currentStory and selectedEpisode alone. The row objects are destroyed before the list is
// emptied, since the list is the way to reach them here.
void StoryCoverScreen::Clean() {
    if (coverImage) coverImage->sprite = nullptr;
    if (storyNameText) storyNameText->text = "";
    if (authorNameText) authorNameText->text = "";
    if (descriptionText) descriptionText->text = "";
    if (detailsText) detailsText->text = "";
    for (auto& row : episodeItems)
        if (row) scene().Destroy(row->object());
    episodeItems.clear();
    if (marks) marks->Clear();
}

// The profile's figure is divided by the episode count: 1.5 over 3 episodes gives 0.5. A story the
// profile does not know counts as 0.
float StoryCoverScreen::GetCurrentStoryProgress() {
    const auto* story = ReaderProfile::Of(context()).Current().GetStory(StoryId());
    const float progress = story ? story->progress : 0;
    const size_t count = currentStory.ContainsKey(Const::Episodes)
                             ? Util::ToDictionaryList(currentStory.At(Const::Episodes)).size()
                             : 0;
    // A story without episodes has nothing read (and no division by zero to report otherwise).
    if (count == 0) return 0;
    return progress / static_cast<float>(count);
}

// The row is remembered for BackFromReading. If there is no reading screen, the cover is still
// hidden, the event is still logged and openAtPage keeps its value.
void StoryCoverScreen::OnSelectEpisode(EpisodeItem* episodeItem) {
    selectedEpisode = episodeItem;
    object().SetActive(false);
    if (Screens* screens = Screens::Instance.get(); screens && screens->readingScreen)
        screens->readingScreen->SetData(currentStory, episodeItem->episodeData,
                                        std::exchange(episodeItem->openAtPage, -1));
    LogEvents();
}

// Exactly 0 means a start; the smallest stored progress makes it a resume.
void StoryCoverScreen::LogEvents() {
    if (GetCurrentStoryProgress() != 0)
        EventsManager::Instance()->StoryResume(StoryId());
    else
        EventsManager::Instance()->StoryStarted(StoryId());
}

void StoryCoverScreen::BackFromReading() {
    const std::string storyId = StoryId();
    // The remembered row may have been destroyed by a later Clean, in which case there is nothing
    // to refresh.
    if (selectedEpisode) {
        selectedEpisode->UpdateProgress(ReaderProfile::Of(context()).Current().GetEpisodeProgress(
            storyId, Convert::ToString(selectedEpisode->episodeData.At(Const::ID))));
    }
    const float progress = GetCurrentStoryProgress();
    // The margin below 1 lets a story count as complete without an exact sum: 2.98 over 3 episodes
    // is about 0.993 and passes, 2.96 is about 0.987 and does not. This runs on each return while
    // the progress stays above the limit, not just the first time.
    if (progress > 0.99f) {
        AppManager::Instance()->Review();
        EventsManager::Instance()->StoryComplete(storyId);
    }
    EventsManager::Instance()->StoryProgress(storyId, progress);
    // Reading has moved the profile on, so the start label, the finished mark and the bookmarks
    // are worked out again.
    ShowReading();
}

// The id goes to the home screen so that it knows which story was left. Without a home screen the
// cover just closes.
void StoryCoverScreen::Back() {
    object().SetActive(false);
    Screens* screens = Screens::Instance.get();
    HomeScreen* home = screens ? screens->homeScreen.get() : nullptr;
    if (!home) return;
    home->object().SetActive(true);
    home->BackFromReading(StoryId());
}

void StoryCoverScreen::Share() {
    if (!Util::IsShareable(currentStory)) return;
    Ref<StoryCoverScreen> self(this);
    DynamicLinksManager::Instance()->CreateDynamicLink(
        StoryId(), Convert::ToString(currentStory.At(Const::Name)), "Read complete novel",
        Convert::ToString(currentStory.At(Const::LandscapeIcon)), [self](const std::string& url) {
            // The link is shared even if the cover has been destroyed while it was being made;
            // only the toast needs the screen.
            AppManager::Instance()->Share(url);
            if (self) self->OnShortLink(url);
        });
}

void StoryCoverScreen::OnShortLink(const std::string& url) {
    toast_.Show(*this, shareToast, shareToastSeconds, url);
}

// The mark serves as the state, so the profile and the mark must change together here. Without a
// wired mark the wish list is left untouched.
void StoryCoverScreen::AddToLibrary() {
    if (!likedFill) return;
    if (likedFill->activeSelf()) {
        ReaderProfile::Of(context()).RemoveFromWishlist(StoryId());
        likedFill->SetActive(false);
    } else {
        ReaderProfile::Of(context()).AddToWishList(StoryId());
        likedFill->SetActive(true);
    }
}

}  // namespace kavlo
