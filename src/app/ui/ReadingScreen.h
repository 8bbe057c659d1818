#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/classes/ReadingStats.h"
#include "app/classes/ReadingTimer.h"
#include "app/ui/SharedLinkToast.h"
#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class BarTheme;
class EpisodeContents;
class EpisodeSearch;
class RectTransform;
class EpisodeItem;
class Image;
class PdfViewer;
class SceneObject;
class ScrollRect;
class Text;
class Text;
class Toggle;

// The reading screen: one episode in the PDF viewer. The cover screen hands it the story and
// the episode; it fetches the episode's file (a loading overlay follows the download), opens it
// in the viewer at the page where the reader left off, tracks the furthest page reached and, on
// leaving, saves that page into the reader profile, logs the episode's events, may show an
// interstitial and returns to the cover screen. It owns the toggle that locks sideways
// scrolling ("Hscroll") and the reading colours: a palette of swatches, a coloured overlay over
// the pages and the pages' tint, stored in the preference store ("bgColor", "textColor",
// "isDefault") and applied to every document loaded.
//
// Once the reader is past the middle of an episode, the next one is fetched in the background.
//
// Keys while the screen is shown: Escape (the back key) closes the search bar or the contents
// panel when one is open, else runs Back; the arrow keys, Page Up/Down and space turn the pages;
// Ctrl+F opens the search in the episode; Ctrl+D bookmarks the page shown (or takes its bookmark
// away).
//
// Reading statistics (ReadingStats, this device's own): the time the pages are shown while the
// reader acted in the last few minutes (ReadingTimer), each page turned to (the jump to the page
// an opening lands on is not a turn), and an episode or story read to the end for the first
// time. They are stored at every page turn, on Back and on pause.
class ReadingScreen : public ComponentBase<ReadingScreen> {
  public:
    // Scene wiring.
    Ref<PdfViewer> pdfViewer;
    Ref<SceneObject> loadingScreen;
    Ref<Image> loadingProgressImage;  // the download's fraction
    Ref<Toggle> Hscroll;              // on: no sideways movement of scrollRect
    // The scroll view Hscroll controls; the viewer's own scroll view when not wired.
    Ref<ScrollRect> scrollRect;
    Ref<Image> readingProgress;     // the reading position
    Ref<SceneObject> colorOverlay;  // carries an image whose material colour "_Color" is set
    // Optional: an image behind the pages, shown under a reading colour in the pages' own tint,
    // so that the gaps between the pages take the colour of their paper.
    Ref<Image> pageBackdrop;
    Ref<SceneObject> colorPallete;
    // Optional: on the loading overlay, the line that says what is happening ("Opening the
    // episode", or that it failed), what failed, and the Retry control (shown after a failure).
    Ref<Text> loadingText;
    Ref<Text> failureText;
    Ref<SceneObject> retryButton;
    // Optional: the control shown on the last page, "Next episode" (the cover's next row) or
    // "Back to the story" after the last episode, with its label.
    Ref<SceneObject> endControl;
    Ref<Text> endLabel;
    // Optional: the bottom bar that holds the end control, and the pages' area above it; while
    // the end control shows, the bar is `endControlRoom` points higher and the pages' area as
    // much shorter, so that no control lies over the pages.
    Ref<RectTransform> bottomBar;
    Ref<RectTransform> pageArea;
    float endControlRoom = 0;
    // Optional: "3 / 12", the page shown and the page count.
    Ref<Text> pageIndicator;
    // Optional: the contents panel and the search in the episode (both closed for every episode
    // opened).
    Ref<EpisodeContents> contents;
    Ref<EpisodeSearch> search;
    // Optional: the bookmark button's label: kBookmarkOff, or kBookmarkOn while the page shown is
    // bookmarked.
    Ref<Text> bookmarkLabel;
    static constexpr const char* kBookmarkOff = "\xE2\x98\x86";  // an open star
    static constexpr const char* kBookmarkOn = "\xE2\x98\x85";   // a filled star
    // Optional: the bars that take the theme's colours with the pages.
    std::vector<Ref<BarTheme>> themedBars;
    // Optional: shows a shared link for a while (desktop), inside its panel (the text's parent).
    Ref<Text> shareToast;
    float shareToastSeconds = 4;
    // The furthest page is stored this long after the page last changed, so that a reader whose
    // app is ended without Back (a crash, a kill) loses at most these seconds of reading.
    float saveDelaySeconds = 3;
    // The reader's local calendar day, for the statistics (tests set another).
    std::function<ReadingStats::Day()> today = &ReadingStats::Today;

    // Becoming active: the toggle from the stored "Hscroll" (absent: off), then OnToggle.
    void OnEnable() override;
    // Each frame while shown: the back key and the page keys.
    void Update(float deltaTime) override;
    // Paused (also as the app quits) while an episode is shown: the furthest page is stored.
    void OnApplicationPause(bool paused) override;

    // Opens `episode` of `story`: empty bars, the stored page, the screen and its overlay shown,
    // the file fetched (or found) and handed to the viewer, then the start or resume logged.
    // `openAtPage` (zero-based), when not -1, is the page a link to a page named: the document
    // opens there instead of at the stored page (the stored furthest page is not lowered by it).
    void SetData(const DocumentMap& story, const DocumentMap& episode, int32_t openAtPage = -1);
    // Shares a link to the page shown (story, episode and page) with the story's name and
    // landscape picture as its preview; on the desktop it is copied and shown in shareToast.
    void Share();
    // Saves the furthest page and the page count (only once this episode's document has loaded:
    // before that there is no page count of it to save), returns to the cover screen, may show
    // an interstitial and logs the episode's progress and completion (again only once loaded).
    void Back();
    // Sideways movement of the scroll view off while the toggle is on; stores "Hscroll".
    void OnToggle();
    // The viewer's page-changed event: the furthest page and the reading bar; hides the palette.
    void OnPageChange(PdfViewer* sender, int oldPageIndex, int newPageIndex);
    // The viewer's document-loaded event: the stored page, the bar, the stored colours, and the
    // overlay hidden.
    void OnPDFLoaded(PdfViewer* sender);
    // The viewer refused the stored file: one that is not a PDF with pages is removed, so that
    // the next opening fetches it again, and the retry button is offered.
    void OnPDFRefused(PdfViewer* sender);
    // Episode resume when the stored page is not the first, episode start otherwise.
    void LogEvents();

    // Applies a reading theme and stores it: the palette hidden, the overlay shown unless
    // `isDefault`, its "_Color" set to the text colour, the pages tinted by the inverse of the
    // background (opaque white for the plain look).
    void ChangeColor(Color bgColor, Color textColor, bool isDefault);
    // Applies the stored theme (white, black and the plain look when nothing is stored).
    void LoadScreenColor();
    // Shows the palette when hidden, hides it when shown.
    void OnColorChange();
    // The contents panel shown or hidden (the palette hidden).
    void OnContents();
    // Opens the search in the episode (the palette and the contents hidden).
    void OpenSearch();
    // Bookmarks the page shown, or takes its bookmark away: a change of the reader profile
    // (ProfileChanges::bookmarks), stored and synced with it. Nothing before the document loads.
    void ToggleBookmark();
    bool PageBookmarked() const;

    // Zoom of the pages, kept for the reader ("readingZoom", in percent) and applied to every
    // episode opened: a step in or out (Ctrl with plus or minus, or with the wheel), the width
    // fitted (Ctrl+0), or the whole page fitted into the view.
    void ZoomIn();
    void ZoomOut();
    void FitWidth();
    void FitPage();
    void SetZoom(float zoom);
    static constexpr float kZoomStep = 1.25f;

    // After a failed download: fetches the episode's file again (the start is not logged again).
    void Retry();
    // The end control: leaves the episode as Back does and opens the cover's next row through
    // its own steps (ad step, events, progress); after the last episode only Back.
    void OnEndControl();

    int32_t PageIndex() const { return pageIndex; }
    int32_t TotalPages() const { return totalPages; }
    // Whether the viewer has reported this episode's document loaded.
    bool DocumentLoaded() const { return documentLoaded_; }

  private:
    ScrollRect* Scroll() const;
    void Fetch();
    void OnFailed(const std::string& what);
    EpisodeItem* NextRow() const;
    void ShowEndControl();
    void SetEndShown(bool shown);
    void ShowReadingPosition();
    void ShowPageIndicator();
    void ShowBookmark();
    void ApplyHscroll();
    void OnFilePath(const std::string& path);
    // Past the middle of an episode the next one (in the story's list) is fetched ahead.
    void FetchNextEpisode();
    std::string StoryId() const;
    std::string EpisodeId() const;
    // Stores the furthest page and the page count as Back does, when the document has loaded and
    // they differ from what this opening stored (or found stored) last.
    void StoreReading();
    void StoreWhenQuiet();
    // Adds what was read since the last call to the stored statistics.
    void StoreStatistics();
    // After progress was saved: an episode or story now finished that was not when opened.
    void CountFinished();

    DocumentMap currentStory;
    DocumentMap currentEpisode;
    int32_t pageIndex = 0;
    int32_t totalPages = 0;
    int32_t openAtPage_ = -1;
    bool nextFetched_ = false;  // the next episode was asked for in this opening
    int32_t storedPage_ = -1;   // the page this opening stored or found stored
    int32_t storedTotal_ = -1;
    double lastPageChange_ = 0;  // scene time
    bool storeScheduled_ = false;
    SharedLinkToast toast_;
    ReadingTimer readingTimer_;
    ReadingStats::Counts unstored_;  // read and not yet added to the stored statistics
    int32_t countedPage_ = -1;       // the page last counted as shown
    bool episodeWasFinished_ = false;
    bool storyWasFinished_ = false;

    float barHeight_ = -1;  // the bottom bar as built (set at its first change)
    float pagesTop_ = 0;
    bool documentLoaded_ = false;
    bool subscribed_ = false;
    // Counts the openings; the file and progress handlers of an earlier one do nothing.
    uint64_t opening_ = 0;
};

}  // namespace kavlo
