/*
 * Takes one episode from its file to stored progress. SetData numbers the opening and reads the
 * profile, Fetch asks for the file, OnFilePath gives it to the viewer, and the viewer's events
 * lead on to OnPDFLoaded or OnPDFRefused. documentLoaded_ gates the work that needs a page count,
 * such as page keys, turn counting, bookmarks and saving. Page changes gather in pageIndex and
 * unstored_, which a delayed timer, a pause or Back writes out. The order there is fixed: progress
 * is saved, CountFinished reads it back, then StoreStatistics adds the counts.
 */
#include "app/ui/ReadingScreen.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "app/classes/ReaderProfile.h"
#include "app/classes/StoryReading.h"
#include "app/managers/AdsManager.h"
#include "app/managers/AppManager.h"
#include "app/managers/DynamicLinksManager.h"
#include "app/managers/EventsManager.h"
#include "app/managers/StorageManager.h"
#include "app/ui/BarTheme.h"
#include "app/ui/ColorItem.h"
#include "app/ui/EpisodeContents.h"
#include "app/ui/EpisodeItem.h"
#include "app/ui/EpisodeSearch.h"
#include "app/ui/KeyboardNavigator.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryLinkOpener.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/PreferenceExtensions.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/AppServices.h"
#include "platform/services/Platform.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

namespace kavlo {
namespace {

// Keys in the preference store. Renaming one makes the reader's stored setting unreachable, and
// the default applies again.
constexpr const char* kHscroll = "Hscroll";
constexpr const char* kZoom = "readingZoom";
constexpr const char* kBgColor = "bgColor";
constexpr const char* kTextColor = "textColor";
constexpr const char* kIsDefault = "isDefault";

void SetFill(const Ref<Image>& image, float amount) {
    if (image) image->SetFillAmount(amount);
}

}  // namespace

// Empty when the story carries no id; the id is converted, so it need not be stored as a string.
std::string ReadingScreen::StoryId() const {
    return currentStory.ContainsKey(Const::ID) ? Convert::ToString(currentStory.At(Const::ID)) : "";
}

std::string ReadingScreen::EpisodeId() const {
    return currentEpisode.ContainsKey(Const::ID) ? Convert::ToString(currentEpisode.At(Const::ID))
                                                 : "";
}

// A borrowed pointer, looked up again at each use. It may be null while the viewer has no scroll
// view yet, so callers test it.
ScrollRect* ReadingScreen::Scroll() const {
    if (scrollRect) return scrollRect.get();
    return pdfViewer ? pdfViewer->ScrollView() : nullptr;
}

void ReadingScreen::OnEnable() {
    PreferenceStore* prefs = services().prefs;
    const bool on = prefs && prefs->GetInt(kHscroll, 0) != 0;
    // Set silently, so that a listener on the toggle does not run as well; OnToggle is called
    // once, below.
    if (Hscroll) Hscroll->SetIsOnWithoutNotify(on);
    OnToggle();
}

// The toggle is a lock, so on means horizontal is false. Without a scroll view this does nothing,
// which is why it is called again after loading.
void ReadingScreen::ApplyHscroll() {
    if (ScrollRect* scroll = Scroll()) scroll->horizontal = !(Hscroll && Hscroll->isOn());
}

void ReadingScreen::OnToggle() {
    ApplyHscroll();
    if (PreferenceStore* prefs = services().prefs)
        prefs->SetInt(kHscroll, Hscroll && Hscroll->isOn() ? 1 : 0);
}

void ReadingScreen::Update(float deltaTime) {
    SceneObject& self = object();
    // Escape is handled before the loaded check, so the reader can also leave during a download or
    // after a failure.
    if (KeyboardNavigator::Take(self, Key::Escape)) {
        if (search && search->IsOpen())
            search->Close();
        else if (contents && contents->IsOpen())
            contents->Close();
        else
            Back();
        // Back has hidden the screen by now, so no time is counted and no other key is handled in
        // this frame.
        return;
    }
    if (!pdfViewer || !documentLoaded_) return;
    // Time only gathers in memory here; StoreStatistics writes it at the next quiet page turn,
    // pause or Back.
    unstored_.seconds += readingTimer_.Advance(deltaTime);
    const auto taken = [this, &self](std::initializer_list<Key> keys) {
        bool any = false;
        // Take stands before "|| any" so that it runs for each key of the list. The other way
        // round, the first hit would leave the rest untaken.
        for (Key key : keys) any = KeyboardNavigator::Take(self, key) || any;
        // A key counts as a sign of the reader even when the page cannot move, as with Right on
        // the last page.
        if (any) readingTimer_.Acted();
        return any;
    };
    if (taken({Key::Find})) OpenSearch();
    if (taken({Key::Bookmark})) ToggleBookmark();
    if (taken({Key::ZoomIn})) ZoomIn();
    if (taken({Key::ZoomOut})) ZoomOut();
    if (taken({Key::ZoomReset})) FitWidth();
    // One chain, so at most one page movement per frame: with Right and Left both pressed, the
    // page goes forward.
    if (taken({Key::Right, Key::Down, Key::PageDown, Key::Space}))
        pdfViewer->NextPage();
    else if (taken({Key::Left, Key::Up, Key::PageUp}))
        pdfViewer->PreviousPage();
    else if (taken({Key::Home}))
        pdfViewer->GoToPage(0);
    else if (taken({Key::End}))
        pdfViewer->GoToPage(pdfViewer->PageCount() - 1);
}

void ReadingScreen::SetData(const DocumentMap& story, const DocumentMap& episode,
                            int32_t openAtPage) {
    // The panels belong to the episode shown before and are closed before its data is replaced.
    if (search) search->Close();
    if (contents) contents->Close();
    openAtPage_ = openAtPage;
    nextFetched_ = false;
    SetFill(readingProgress, 0);
    SetFill(loadingProgressImage, 0);
    currentStory = story;
    currentEpisode = episode;
    documentLoaded_ = false;
    // From here on, handlers made for an earlier opening no longer match and drop their results.
    ++opening_;
    // A large profile still being read is waited for: its page, not 0.
    const User& profile = ReaderProfile::Of(context()).Current();
    pageIndex = profile.GetPage(StoryId(), EpisodeId());
    storedPage_ = pageIndex;
    // -1 means no page count is on record. It differs from any loaded count, so an episode opened
    // at page 0 for the first time still passes StoreReading's check for changes.
    storedTotal_ = -1;
    if (const User::Story* stored = profile.GetStory(StoryId()))
        if (const User::Episode* episodeRecord = stored->GetEpisode(EpisodeId()))
            storedTotal_ = episodeRecord->totalPages;
    // Remembered as it was at opening, so that rereading a finished episode does not count it
    // again. The 0.99 leaves room for rounding in the fraction.
    episodeWasFinished_ = profile.GetEpisodeProgress(StoryId(), EpisodeId()) > 0.99f;
    storyWasFinished_ = StoryReading(&profile, story).Finished();
    // Activation runs OnEnable, which applies the sideways lock before the file is asked for.
    object().SetActive(true);
    if (loadingScreen) loadingScreen->SetActive(true);

    Fetch();
    LogEvents();
}

void ReadingScreen::Fetch() {
    // Each handler below keeps this number and compares it when called. If opening 4 is left by
    // Back, opening_ becomes 5 and a late result for 4 is ignored. Retry keeps the number, as it
    // is still the same opening.
    const uint64_t opening = opening_;
    if (loadingText) loadingText->text = "Opening the episode";
    // The parent is switched, not just the fill image, because OnFailed hides the whole bar.
    if (loadingProgressImage && loadingProgressImage->object().parent())
        loadingProgressImage->object().parent()->SetActive(true);
    if (failureText) failureText->object().SetActive(false);
    if (retryButton) retryButton->SetActive(false);
    SetEndShown(false);
    Ref<ReadingScreen> self(this);
    const std::string file = currentEpisode.ContainsKey(Const::FileName)
                                 ? Convert::ToString(currentEpisode.At(Const::FileName))
                                 : "";
    StorageManager::Instance()->LoadFile(
        file,
        [self, opening](float fraction) {
            if (self && self->opening_ == opening) SetFill(self->loadingProgressImage, fraction);
        },
        [self, opening](const std::string& path) {
            // After Back the file stays on the device for the next opening; nothing is shown.
            if (self && self->opening_ == opening) self->OnFilePath(path);
        },
        [self, opening](const std::string& what) {
            if (self && self->opening_ == opening) self->OnFailed(what);
        },
        StorageManager::FileCheck::Of(currentEpisode));
}

// Serves both a failed download and a file the viewer refused. It relies on the loading overlay
// still being shown: SetData shows it and only OnPDFLoaded hides it.
void ReadingScreen::OnFailed(const std::string& what) {
    if (loadingText) loadingText->text = "The episode could not be downloaded";
    // No empty download bar stays under the words.
    if (loadingProgressImage && loadingProgressImage->object().parent())
        loadingProgressImage->object().parent()->SetActive(false);
    if (failureText) {
        failureText->text = what;
        failureText->object().SetActive(true);
    }
    if (retryButton) retryButton->SetActive(true);
}

void ReadingScreen::Retry() {
    // Ignored once the document is there or the screen has been left; a fetch then would reload
    // over the open episode or work for a hidden screen.
    if (documentLoaded_ || !object().activeInHierarchy()) return;
    SetFill(loadingProgressImage, 0);
    Fetch();
}

// Finds the row after the cover's selected one. Null when there is no cover or selection, when the
// selection is the last row, or when it is not among the rows.
EpisodeItem* ReadingScreen::NextRow() const {
    Screens* screens = Screens::Instance.get();
    StoryCoverScreen* cover = screens ? screens->storyCoverScreen.get() : nullptr;
    if (!cover || !cover->selectedEpisode) return nullptr;
    const auto& rows = cover->episodeItems;
    // Written as i + 1 < size because size - 1 would wrap around to a huge number for an empty
    // list.
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        if (rows[i].get() == cover->selectedEpisode.get()) return rows[i + 1].get();
    return nullptr;
}

void ReadingScreen::ShowEndControl() {
    if (!endControl) return;
    const int count = pdfViewer ? pdfViewer->PageCount() : 0;
    // The count is tested first, since an empty document would otherwise compare the page with -1.
    const bool last = documentLoaded_ && count > 0 && pdfViewer->CurrentPageIndex() == count - 1;
    if (last && endLabel) endLabel->text = NextRow() ? "Next episode" : "Back to the story";
    // The layout is touched only when the state changes, not at each page turn; the label above is
    // refreshed each time.
    if (endControl->activeSelf() != last) SetEndShown(last);
}

void ReadingScreen::SetEndShown(bool shown) {
    if (endControl) endControl->SetActive(shown);
    if (!bottomBar || !pageArea) return;
    // Measured once, before the first change. Measuring later could take the raised bar for the
    // built one, and the height would grow with each showing.
    if (barHeight_ < 0) {
        // As built: the bar's height and the pages' distance to the top.
        barHeight_ = bottomBar->sizeDelta.y;
        // The distance from the parent's top edge, for an area stretched to its parent. With
        // position -20, size delta -100 and pivot 0.5 the top edge lies at -20 - 50 = -70, so the
        // inset is 70.
        pagesTop_ =
            -(pageArea->anchoredPosition.y + pageArea->sizeDelta.y * (1 - pageArea->pivot.y));
    }
    // With a bar built 60 high and a room of 40, the bar is 100 high while the control shows and
    // 60 again afterwards.
    const float height = barHeight_ + (shown ? endControlRoom : 0);
    bottomBar->sizeDelta = {bottomBar->sizeDelta.x, height};
    pageArea->SetInsetsY(pagesTop_, bottomBar->anchoredPosition.y + height);
}

void ReadingScreen::OnEndControl() {
    // Looked up before Back, while the cover's selection is still the episode being left.
    Ref<EpisodeItem> next = NextRow();
    Back();
    if (next) next->OnSelect();
}

void ReadingScreen::OnFilePath(const std::string& path) {
    if (pdfViewer) {
        // The listeners are added once for the life of the screen; adding them at each opening
        // would count every page turn several times. They are in place before the viewer is
        // activated, so its first event is not missed.
        if (!subscribed_) {
            pdfViewer->onPageChanged.AddListener(this, &ReadingScreen::OnPageChange);
            pdfViewer->onDocumentLoaded.AddListener(this, &ReadingScreen::OnPDFLoaded);
            pdfViewer->onLoadFailed.AddListener(this, &ReadingScreen::OnPDFRefused);
            subscribed_ = true;
        }
        // The path must be set before the activation below, which makes the viewer open it.
        pdfViewer->filePath = path;
        SceneObject& viewer = pdfViewer->object();
        if (viewer.activeSelf()) viewer.SetActive(false);  // opens again on the new path
        viewer.SetActive(true);
        ApplyHscroll();  // at once when the viewer was built before, else once it has loaded
    }
    // Noted on the shelf once the viewer has started opening the file (on a PDF thread): the
    // shelf's bookkeeping, and the other files it lets go, are not on the way to the first page.
    // The file being read is never among those.
    StorageManager::Instance()->shelf.Opened(StoryId(), currentEpisode);
}

void ReadingScreen::LogEvents() {
    // Looks at the stored page, not at a link's page: a link to page 7 of an unread episode still
    // logs a start.
    if (pageIndex != 0)
        EventsManager::Instance()->EpisodeResume(EpisodeId());
    else
        EventsManager::Instance()->EpisodeStarted(EpisodeId());
}

void ReadingScreen::OnPDFLoaded(PdfViewer* /*sender*/) {
    if (!pdfViewer) return;
    // Set before GoToPage, so that a page change raised by the jump is handled as one of a loaded
    // document.
    documentLoaded_ = true;
    ApplyHscroll();  // the viewer builds its scroll view in its own creation step
    totalPages = pdfViewer->PageCount();
    // A stored page beyond this document (the file was replaced by a shorter one) would be saved
    // as more than the whole episode; the reader is on its last page.
    const int32_t lastPage = std::max(totalPages - 1, 0);
    pageIndex = std::clamp(pageIndex, 0, lastPage);
    // With 12 pages and stored page 8, a link to 3 lands on 3 and pageIndex stays 8; a link to 10
    // makes both 10; a link to 40 is held to 11.
    const int32_t landing = openAtPage_ >= 0 ? std::clamp(openAtPage_, 0, lastPage) : pageIndex;
    openAtPage_ = -1;
    // A page reached through a link counts as reached, like any other page turned to.
    pageIndex = std::max(pageIndex, landing);
    // Set before the jump, so that OnPageChange finds the landing page already counted and adds no
    // turn.
    countedPage_ = landing;
    readingTimer_.Shown();
    // Without a stored zoom the viewer keeps its own. The zoom comes before the jump, so the page
    // is placed at the size it will have.
    if (PreferenceStore* prefs = services().prefs; prefs && prefs->HasKey(kZoom))
        pdfViewer->SetZoom(static_cast<float>(prefs->GetInt(kZoom, 100)) / 100.0f);
    pdfViewer->GoToPage(landing);
    // Comes after GoToPage because OnPageChange fills the bar too, by the page's number instead of
    // its index; this value has to be the last.
    if (totalPages > 0)
        SetFill(readingProgress, static_cast<float>(landing) / static_cast<float>(totalPages));
    // The colours are applied while the overlay still covers the pages, so the reader does not see
    // them change.
    LoadScreenColor();
    if (loadingScreen) loadingScreen->SetActive(false);
    ShowEndControl();
    ShowPageIndicator();
}

void ReadingScreen::OnPDFRefused(PdfViewer* /*sender*/) {
    // A refusal that arrives after Back or after a successful load must not bring up the failure
    // texts of the overlay.
    if (!pdfViewer || documentLoaded_) return;
    const PdfErrorCode code = pdfViewer->LastError().code;
    // Only these codes blame the content of the file; for other errors the stored file is left
    // alone.
    const bool badContent = code == PdfErrorCode::FileEmpty || code == PdfErrorCode::NotPdf ||
                            code == PdfErrorCode::Damaged;
    if (badContent && services().app && services().app->DeleteFile(pdfViewer->filePath))
        Log::Error("The stored episode {0} was removed; it is downloaded again when opened",
                   pdfViewer->filePath);
    Log::Error(pdfViewer->LastError().message);
    OnFailed(badContent ? "The episode's file was damaged. Retry downloads it again."
                        : "This episode could not be opened.");
}

void ReadingScreen::OnPageChange(PdfViewer* /*sender*/, int /*oldPageIndex*/, int newPageIndex) {
    // Only grows: turning back from page 8 to 3 leaves 8 as the furthest page.
    if (newPageIndex >= pageIndex) pageIndex = newPageIndex;
    const int count = pdfViewer ? pdfViewer->PageCount() : 0;
    // Compares in whole numbers whether more than half is reached. Of 12 pages, index 5 gives 12 >
    // 12 and does not fetch, index 6 gives 14 > 12 and does. nextFetched_ keeps it to one request
    // per opening.
    if (documentLoaded_ && !nextFetched_ && count > 0 && 2 * (newPageIndex + 1) > count) {
        nextFetched_ = true;
        FetchNextEpisode();
    }
    ShowReadingPosition();
    if (colorPallete) colorPallete->SetActive(false);
    ShowEndControl();
    ShowPageIndicator();
    // A repeated report of the same page is no turn, but going from 3 to 4 and back to 3 counts
    // two.
    if (documentLoaded_ && newPageIndex != countedPage_) {
        countedPage_ = newPageIndex;
        ++unstored_.pages;
        readingTimer_.Acted();
    }
    if (documentLoaded_) {
        lastPageChange_ = scene().time();
        // One timer at a time: later turns only move lastPageChange_, and StoreWhenQuiet waits out
        // the rest.
        if (!storeScheduled_) {
            storeScheduled_ = true;
            Ref<ReadingScreen> self(this);
            Invoke(
                [self] {
                    if (self) self->StoreWhenQuiet();
                },
                saveDelaySeconds);
        }
    }
}

void ReadingScreen::StoreWhenQuiet() {
    // Cleared before the loaded check, so that a timer ending after Back does not keep the next
    // opening from starting its own.
    storeScheduled_ = false;
    if (!documentLoaded_) return;
    const double quiet = scene().time() - lastPageChange_;
    // With a delay of 3 s and turns at 10 and 12 s, the timer ends at 13, finds 1 s of quiet and
    // waits 2 more, until 15. The small tolerance keeps rounding from starting another tiny wait.
    if (quiet + 1e-3 < saveDelaySeconds) {
        storeScheduled_ = true;
        Ref<ReadingScreen> self(this);
        Invoke(
            [self] {
                if (self) self->StoreWhenQuiet();
            },
            static_cast<float>(saveDelaySeconds - quiet));
        return;
    }
    // The statistics go with the page, once the pages are quiet: a turn alone writes nothing.
    StoreReading();
    StoreStatistics();
}

void ReadingScreen::StoreReading() {
    if (!documentLoaded_ || totalPages <= 0) return;
    // Skips the profile write when nothing is new, for example after the reader only turned back.
    if (pageIndex == storedPage_ && totalPages == storedTotal_) return;
    ReaderProfile::Of(context()).SaveProgress(StoryId(), EpisodeId(), pageIndex, totalPages);
    storedPage_ = pageIndex;
    storedTotal_ = totalPages;
    CountFinished();
}

// Reads the finished state from the profile, so the progress must be saved before. The flags are
// set at once, which keeps it to one count per opening however often progress is saved.
void ReadingScreen::CountFinished() {
    const User& profile = ReaderProfile::Of(context()).Current();
    if (!episodeWasFinished_ && profile.GetEpisodeProgress(StoryId(), EpisodeId()) > 0.99f) {
        episodeWasFinished_ = true;
        ++unstored_.episodesFinished;
    }
    if (!storyWasFinished_ && StoryReading(&profile, currentStory).Finished()) {
        storyWasFinished_ = true;
        ++unstored_.storiesFinished;
    }
}

void ReadingScreen::StoreStatistics() {
    if (unstored_.Empty()) return;
    PreferenceStore* prefs = services().prefs;
    // Without a store the counts stay in unstored_ for a later call.
    if (!prefs) return;
    ReadingStats stats = ReadingStats::Load(prefs);
    // Everything gathered goes to the day of storing: a page turned just before midnight and
    // stored after it counts for the new day.
    const ReadingStats::Day day = today();
    stats.AddSeconds(day, unstored_.seconds);
    for (int32_t i = 0; i < unstored_.pages; ++i) stats.AddPage(day);
    for (int32_t i = 0; i < unstored_.episodesFinished; ++i) stats.AddEpisodeFinished(day);
    for (int32_t i = 0; i < unstored_.storiesFinished; ++i) stats.AddStoryFinished(day);
    // A change the device could not store yet is kept by the store, which stores it later.
    const PreferenceResult result = stats.Save(prefs);
    if (!result.Stored())
        Log::Error("The reading statistics are not stored yet: {0}", result.message);
    // Cleared even when the save was not completed: the store holds the new totals, and adding the
    // counts again would double them.
    unstored_ = {};
}

void ReadingScreen::OnApplicationPause(bool paused) {
    // Resuming stores nothing, and neither does a pause while another screen is shown.
    if (!paused || !object().activeInHierarchy()) return;
    StoreReading();
    StoreStatistics();
}

// After a turn the page shown counts as read, so the last page shows a full bar. (On opening
// the bar shows the stored page index over the count instead: an episode opened at its first
// page shows an empty bar.)
void ReadingScreen::ShowReadingPosition() {
    const int count = pdfViewer ? pdfViewer->PageCount() : 0;
    if (count > 0)
        SetFill(readingProgress,
                static_cast<float>(pdfViewer->CurrentPageIndex() + 1) / static_cast<float>(count));
}

void ReadingScreen::ShowBookmark() {
    if (bookmarkLabel) bookmarkLabel->text = PageBookmarked() ? kBookmarkOn : kBookmarkOff;
}

// False before the document loads, so the label then shows the open star.
bool ReadingScreen::PageBookmarked() const {
    if (!pdfViewer || !documentLoaded_) return false;
    return ReaderProfile::Of(context()).Current().changes.HasBookmark(
        ProfileChanges::BookmarkKey(StoryId(), EpisodeId(), pdfViewer->CurrentPageIndex()));
}

void ReadingScreen::ToggleBookmark() {
    if (!pdfViewer || !documentLoaded_) return;
    // The key is made from the page shown, not from the furthest page, so each page has its own
    // bookmark.
    const std::string key =
        ProfileChanges::BookmarkKey(StoryId(), EpisodeId(), pdfViewer->CurrentPageIndex());
    const bool on = !PageBookmarked();
    ReaderProfile::Of(context()).Change(
        [&](User& user) { user.changes.NoteBookmark(key, on, Timestamp::Now()); });
    ShowBookmark();
}

void ReadingScreen::ShowPageIndicator() {
    ShowBookmark();
    if (!pageIndicator) return;
    const int count = pdfViewer && documentLoaded_ ? pdfViewer->PageCount() : 0;
    pageIndicator->text = count > 0 ? std::to_string(pdfViewer->CurrentPageIndex() + 1) + " / " +
                                          std::to_string(count)
                                    : "";
}

void ReadingScreen::SetZoom(float zoom) {
    if (!pdfViewer) return;
    pdfViewer->SetZoom(zoom);
    // Stores what the viewer reports after the change, not the value asked for. Two steps in from
    // 100 % give 1.25 and 1.5625, stored as 125 and 156.
    if (PreferenceStore* prefs = services().prefs)
        prefs->SetInt(kZoom, static_cast<int>(std::lround(pdfViewer->Zoom() * 100)));
}

void ReadingScreen::ZoomIn() {
    if (pdfViewer) SetZoom(pdfViewer->Zoom() * kZoomStep);
}

void ReadingScreen::ZoomOut() {
    if (pdfViewer) SetZoom(pdfViewer->Zoom() / kZoomStep);
}

void ReadingScreen::FitWidth() { SetZoom(1); }

void ReadingScreen::FitPage() {
    if (pdfViewer) SetZoom(pdfViewer->FitPageZoom());
}

void ReadingScreen::Back() {
    // Kept in a local because the flag is cleared below, while the saving and the events still
    // depend on it.
    const bool loaded = documentLoaded_;
    const std::string storyId = StoryId();
    const std::string episodeId = EpisodeId();
    ++opening_;  // a download still running hands its file to nobody
    StorageManager::Instance()->shelf.Closed();
    // Cleared before the viewer is switched off, so that a page change it might raise then is not
    // counted as a turn.
    documentLoaded_ = false;
    readingTimer_.Hidden();
    if (loaded) {
        // Saves without StoreReading's comparison; that method would also return at once here, as
        // documentLoaded_ is already false.
        ReaderProfile::Of(context()).SaveProgress(storyId, episodeId, pageIndex, totalPages);
        CountFinished();
    }
    StoreStatistics();

    if (pdfViewer) pdfViewer->object().SetActive(false);
    SetEndShown(false);
    object().SetActive(false);
    Screens* screens = Screens::Instance.get();
    if (StoryCoverScreen* cover = screens ? screens->storyCoverScreen.get() : nullptr) {
        cover->object().SetActive(true);
        cover->BackFromReading();
    }
    if (StoryLinkOpener* opener = StoryLinkOpener::Instance.get()) opener->ReaderCameBack();
    if (AppManager::Instance()->ShowAdOnBackFromReading())
        AdsManager::Instance()->ShowInterstitialAd();
    // An opening left before its document loaded logs neither progress nor completion.
    if (!loaded) return;
    const float progress =
        ReaderProfile::Of(context()).Current().GetEpisodeProgress(storyId, episodeId);
    EventsManager::Instance()->EpisodeProgress(episodeId, progress);
    if (progress > 0.99f) EventsManager::Instance()->EpisodeComplete(episodeId);
}

// Goes by the story's own episode list, whereas NextRow goes by the cover's rows. For the last
// episode the loop ends before reaching it and nothing is fetched.
void ReadingScreen::FetchNextEpisode() {
    if (!currentStory.ContainsKey(Const::Episodes)) return;
    const std::vector<DocumentMap> episodes =
        Util::ToDictionaryList(currentStory.At(Const::Episodes));
    const std::string current = EpisodeId();
    for (size_t i = 0; i + 1 < episodes.size(); ++i) {
        if (!episodes[i].ContainsKey(Const::ID) ||
            Convert::ToString(episodes[i].At(Const::ID)) != current)
            continue;
        StorageManager::Instance()->shelf.Prefetch(StoryId(), episodes[i + 1]);
        return;
    }
}

void ReadingScreen::Share() {
    if (!Util::IsShareable(currentStory) || EpisodeId().empty()) return;
    // Before the document loads there is no page shown, so the link names the stored page.
    const int32_t page = pdfViewer && documentLoaded_ ? pdfViewer->CurrentPageIndex() : pageIndex;
    Ref<ReadingScreen> self(this);
    DynamicLinksManager::Instance()->CreatePageLink(
        StoryId(), EpisodeId(), page, Convert::ToString(currentStory.At(Const::Name)),
        "Read complete novel", Convert::ToString(currentStory.At(Const::LandscapeIcon)),
        [self](const std::string& url) {
            AppManager::Instance()->Share(url);
            // The link arrives later, perhaps after the screen is gone; sharing needs no screen,
            // the toast does.
            if (self) self->toast_.Show(*self, self->shareToast, self->shareToastSeconds, url);
        });
}

void ReadingScreen::ChangeColor(Color bgColor, Color textColor, bool isDefault) {
    if (colorPallete) colorPallete->SetActive(false);
    if (colorOverlay) {
        colorOverlay->SetActive(!isDefault);
        if (auto* overlay = colorOverlay->GetComponent<Image>())
            overlay->material().SetColor("_Color", textColor);
    }
    // A background of 0.1, 0.1, 0.1 gives a tint of 0.9, 0.9, 0.9. Alpha is fixed at 1, whatever
    // the background's own alpha.
    const Color pageTint =
        isDefault ? Color::White() : Color{1 - bgColor.r, 1 - bgColor.g, 1 - bgColor.b, 1};
    if (pdfViewer) pdfViewer->SetPageTint(pageTint);
    if (pageBackdrop) {
        pageBackdrop->color = pageTint;
        pageBackdrop->object().SetActive(!isDefault);
    }
    for (const auto& bar : themedBars)
        if (bar) bar->Apply(bgColor, textColor, isDefault);
    if (colorPallete)
        for (ColorItem* swatch : colorPallete->GetComponentsInChildren<ColorItem>())
            swatch->ShowInUse(bgColor, textColor, isDefault);
    PreferenceExtensions::SetBool(services().prefs, kIsDefault, isDefault);
    PreferenceExtensions::SetColor(services().prefs, kBgColor, bgColor);
    PreferenceExtensions::SetColor(services().prefs, kTextColor, textColor);
}

// Goes through ChangeColor, so loading a document also hides the palette and writes the same theme
// back to the store.
void ReadingScreen::LoadScreenColor() {
    const Color background =
        PreferenceExtensions::GetColor(services().prefs, kBgColor, Color::White());
    const Color text = PreferenceExtensions::GetColor(services().prefs, kTextColor, Color::Black());
    const bool plain = PreferenceExtensions::GetBool(services().prefs, kIsDefault, true);
    ChangeColor(background, text, plain);
}

void ReadingScreen::OnColorChange() {
    if (colorPallete) colorPallete->SetActive(!colorPallete->activeSelf());
}

void ReadingScreen::OnContents() {
    if (colorPallete) colorPallete->SetActive(false);
    // The search and the contents are not open together; OpenSearch closes the contents in the
    // same way.
    if (search && search->IsOpen()) search->Close();
    if (contents) contents->Toggle();
}

void ReadingScreen::OpenSearch() {
    // The find key is already held back by Update before loading; this covers calls from
    // elsewhere.
    if (!documentLoaded_) return;
    if (colorPallete) colorPallete->SetActive(false);
    if (contents) contents->Close();
    if (search) search->Open();
}

}  // namespace kavlo
