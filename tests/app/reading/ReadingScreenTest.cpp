/*
 * Takes the reading screen through whole visits, from tapping a row on the cover to leaving with
 * Back, and checks what each visit leaves behind. A test builds its own ReadingRun, sets the
 * catalogue settings (and, where it has one, the HTTP server) before Start, places a PDF on the
 * device or on the server, opens a row and moves the viewer. The outcome is then read from the
 * user record in memory, the copy in the preference store, the logged events and the widgets.
 * Events are compared from a mark taken just before the step of interest, so those of the opening
 * do not mix with those of leaving. Page numbers are zero-based indexes, while progress is a
 * fraction from 0 to 1 that counts the current page as read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "ReadingRun.h"
#include "app/classes/ReadingStats.h"
#include "app/ui/StoryLinkOpener.h"
#include "platform/filestore/ContentHash.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "support/FaultyPreferenceFiles.h"
#include "support/RunProgram.h"
#include "support/TestHttpServer.h"

namespace kavlo {
namespace {

using test::Ev;
using test::Logged;
using test::ReadingRun;

// No ads in the way of the pages: the flags that would request them are off.
DocumentMap QuietSettings() {
    // The flags are spelled out as false because an absent flag does not mean off: the last test
    // here gets its interstitial with showAdOnBackFromReading absent.
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

// The fill has two meanings to keep apart. Right after loading it is index / pages, and once a
// page has been turned to it is (index + 1) / pages, so index 3 of 12 reads 0.25 at first and
// 0.333 later.
float ReadingBar(ReadingRun& run) { return run.reading().readingProgress->fillAmount(); }

// The story has one episode, so the story's fraction and the episode's are the same number and one
// expected value serves both. The table holds the edges of the completion rule and the case of
// paging back.
TEST(ReadingScreen, LeavingSavesTheFurthestPageAndLogsTheEpisodesProgress) {
    const struct Case {
        const char* what;
        int pages;
        std::vector<int> visits;  // pages gone to, in order, after the document loaded
        // The zero-based index of the furthest page reached, not of the page the reader left from:
        // visiting 10 and then 4 saves 10.
        int saved;
        // The furthest index plus one over the page count: index 98 of 100 gives 99 / 100 = 0.99,
        // and index 10 of 20 gives 11 / 20.
        float fraction;
        // Completion does not need the last page. 99 / 100 is not enough, but 100 / 101, about
        // 0.9901, is, so the limit lies just above 0.99 and a change from "greater" to "at least"
        // would break the second row.
        bool complete;
    } cases[] = {
        {"a one-page document", 1, {}, 0, 1.0f, true},
        {"a 100-page document left at index 98", 100, {98}, 98, 0.99f, false},
        {"a 100-page document read to its last page", 100, {99}, 99, 1.0f, true},
        {"a 101-page document left at index 99", 101, {99}, 99, 100.0f / 101.0f, true},
        {"paging back from 10 to 4", 20, {10, 4}, 10, 11.0f / 20.0f, false},
    };
    // A new run for each row keeps the progress saved by one case from turning the next opening
    // into a resume.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadingRun run;
        run.catalogue.Settings(QuietSettings());
        run.Start();
        const DocumentMap story = ReadingRun::StoryMap("s", 1);
        // The file is on the device before the row is opened, so the case involves no download.
        run.PutCachedPdf(run.EpisodeFile("s", 1), c.pages);
        run.OpenRow(story, 0);
        ASSERT_TRUE(run.reading().DocumentLoaded());
        EXPECT_FALSE(run.reading().loadingScreen->activeSelf());
        EXPECT_EQ(ReadingBar(run), 0.0f) << "opened at its first page";
        for (int page : c.visits) {
            // Frames run between the turn and the reading of the bar, so that the screen has had a
            // chance to follow the viewer.
            run.viewer().GoToPage(page);
            run.Frames(2);
            EXPECT_FLOAT_EQ(ReadingBar(run), static_cast<float>(page + 1) / c.pages);
        }
        // Taken after the visits, so the start events of the opening stay out of the comparison
        // below.
        const size_t mark = run.EventMark();
        run.reading().Back();
        run.Settle();

        // The first two checks read the record in memory; the one after them goes through
        // StoredProfile, which would still show the old page if Back changed the record without
        // storing it.
        EXPECT_EQ(run.user().GetPage("s", "s-e1"), c.saved);
        EXPECT_FLOAT_EQ(run.user().GetEpisodeProgress("s", "s-e1"), c.fraction);
        EXPECT_EQ(run.StoredProfile().GetPage("s", "s-e1"), c.saved) << "stored at once";
        EXPECT_FALSE(run.reading().object().activeSelf());
        EXPECT_FALSE(run.viewer().object().activeSelf());
        EXPECT_TRUE(run.cover().object().activeSelf());

        // The comparison is exact and ordered. The story's events come before the episode's, and
        // the two completion events enclose the two progress events; an incomplete case has the
        // progress pair alone.
        std::vector<Logged> expected;
        if (c.complete) expected.push_back(Ev("story_complete", "s", "complete"));
        expected.push_back(Ev("story_progress", "s", c.fraction));
        expected.push_back(Ev("episode_progress", "s-e1", c.fraction));
        if (c.complete) expected.push_back(Ev("episode_complete", "s-e1", "complete"));
        EXPECT_EQ(run.EventsSince(mark), expected);
    }
}

// Start or resume is decided by the stored page: index 0 counts as not begun, and anything later
// reopens there. The story has a second, unread episode, so the first visit cannot complete it.
TEST(ReadingScreen, AnEpisodeReopensAtItsStoredPageAndLogsAResume) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 2);
    run.PutCachedPdf(run.EpisodeFile("s", 1), 12);
    run.OpenRow(story, 0);
    // All events since the start of the run are compared here, so an extra one logged during
    // startup would fail this too. The episode's event precedes the story's.
    EXPECT_EQ(run.Events(), (std::vector<Logged>{Ev("episode_start", "s-e1", "start"),
                                                 Ev("story_start", "s", "start")}));
    run.viewer().GoToPage(3);
    run.Frames(2);
    EXPECT_FLOAT_EQ(ReadingBar(run), 4.0f / 12.0f) << "turned to: the page shown counts";
    run.reading().Back();
    run.Settle();

    // Taken after the first visit has settled, so only the second opening is compared.
    const size_t mark = run.EventMark();
    run.OpenRow(story, 0);
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 3);
    EXPECT_FLOAT_EQ(ReadingBar(run), 3.0f / 12.0f) << "right after loading: the stored index";
    EXPECT_EQ(run.EventsSince(mark), (std::vector<Logged>{Ev("episode_resume", "s-e1", "resume"),
                                                          Ev("story_resume", "s", "resume")}));
    // Leaving again at once keeps the page.
    run.reading().Back();
    // Leaving right after a resume must not save the index of a freshly opened viewer, 0, over the
    // stored 3.
    EXPECT_EQ(run.user().GetPage("s", "s-e1"), 3);

    // An episode left on its first page starts again.
    run.profile().SaveProgress("s", "s-e1", 0, 12);
    const size_t again = run.EventMark();
    run.OpenRow(story, 0);
    // The first event alone is checked; what the story logs in this state is left open.
    EXPECT_EQ(run.EventsSince(again)[0], Ev("episode_start", "s-e1", "start"));
}

// The reading statistics of a run: each page turned to counts once (not the page an opening
// lands on, nor a page turned to again), the time counts while the pages are shown, an
// episode and its story count as finished once, when first read to the end, and the counts are
// stored when the app is paused as on Back.
TEST(ReadingScreen, ReadingStatisticsCountTurnsTimeAndFirstFinishes) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    // A fixed day, so the counts can be looked up under a known date whatever the clock of the
    // machine says.
    const ReadingStats::Day day = ReadingStats::ParseDate("2027-01-06");
    // The screen asks this function for the date, and it is replaced before the first opening so
    // that no count lands on the real day.
    run.reading().today = [day] { return day; };
    const DocumentMap story = ReadingRun::StoryMap("s", 2);
    run.PutCachedPdf(run.EpisodeFile("s", 1), 12);
    run.PutCachedPdf(run.EpisodeFile("s", 2), 5);
    // Index 11 of 12 is the last page, so the first episode counts as read. Finishing the second
    // therefore also finishes the story, which is what the counts below rely on.
    run.profile().SaveProgress("s", "s-e1", 11, 12);  // read before these statistics began
    // Loads the statistics from the preference store at every call, so it shows what has been
    // stored by then and not what the screen still holds in memory.
    const auto stored = [&run, day] { return ReadingStats::Load(run.p.prefs.get()).On(day); };

    run.OpenRow(story, 1);
    // Taken once the episode is open, and from the scene's clock, which the reading time is
    // compared with.
    const double shownAt = run.p.scene->time();
    // Four calls make three turns: 1 counts, the second 1 does not, then 2 and 4 count. Index 3 is
    // jumped over and adds nothing, and index 4 is the last of five pages, so it finishes the
    // episode.
    for (int page : {1, 1, 2, 4}) {
        run.viewer().GoToPage(page);
        run.Frames(1);
    }
    run.Seconds(10);
    const double shownFor = run.p.scene->time() - shownAt;
    // Pausing stores the counts while the episode stays open. It is undone at once so that the
    // visit can go on and end with Back, which must not count the finish a second time.
    run.p.scene->SetPaused(true);
    run.p.scene->SetPaused(false);
    ReadingStats::Counts counts = stored();
    EXPECT_EQ(counts.pages, 3);
    EXPECT_NEAR(counts.seconds, shownFor, 0.1);
    EXPECT_EQ(counts.episodesFinished, 1) << "read to its last page";
    EXPECT_EQ(counts.storiesFinished, 1) << "its last unfinished episode";

    run.reading().Back();
    run.Seconds(30);  // on the cover: not reading
    counts = stored();
    EXPECT_EQ(counts.episodesFinished, 1) << "counted once";
    EXPECT_NEAR(counts.seconds, shownFor, 0.1);

    run.OpenRow(story, 1);
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 4);
    EXPECT_EQ(stored().pages, 3) << "landing on the stored page is no turn";
    // Index 0 has been landed on by the first opening but never turned to, so this is a new turn
    // and the total goes from 3 to 4.
    run.viewer().GoToPage(0);
    run.Frames(1);
    run.reading().Back();
    counts = stored();
    EXPECT_EQ(counts.pages, 4);
    EXPECT_EQ(counts.episodesFinished, 1) << "read again: not finished again";
    EXPECT_EQ(counts.storiesFinished, 1);
    // The day before stays empty: everything was entered under the date that today returned.
    EXPECT_TRUE(ReadingStats::Load(run.p.prefs.get()).On(day - 1).Empty());
}

// Without Back the furthest page is stored a few seconds after the page last changed, and at
// once when the app is paused (as it is when it quits); the next start opens there. These
// stores log no events: those belong to leaving the episode.
TEST(ReadingScreen, TheFurthestPageIsStoredWhileReadingAndWhenTheAppIsPaused) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 1);
    run.PutCachedPdf(run.EpisodeFile("s", 1), 12);
    run.OpenRow(story, 0);
    // Read from the screen rather than written as a number, so the waits below follow the setting
    // when it changes.
    const float delay = run.reading().saveDelaySeconds;
    const size_t mark = run.EventMark();

    run.viewer().GoToPage(2);
    run.Frames(1);
    // Each wait stops one second short of the delay. Together they outlast it, so finding nothing
    // stored below shows that the second turn started the delay afresh.
    run.Seconds(delay - 1);
    run.viewer().GoToPage(5);
    run.Frames(1);
    run.Seconds(delay - 1);
    EXPECT_EQ(run.StoredProfile().GetStory("s"), nullptr) << "the pages still turn";
    // Reads the stored counts of the current day, using the screen's own date function so that
    // both look under the same date.
    const auto statistics = [&run] {
        return ReadingStats::Load(run.p.prefs.get()).On(run.reading().today());
    };
    EXPECT_EQ(statistics().pages, 0) << "nor the turns counted";
    // The page has now been still for delay - 1 + 1.5 seconds, half a second more than the delay.
    run.Seconds(1.5f);
    EXPECT_EQ(run.StoredProfile().GetPage("s", "s-e1"), 5) << "quiet for the delay";
    EXPECT_EQ(statistics().pages, 2) << "the turns stored with the page";
    EXPECT_FLOAT_EQ(run.StoredProfile().GetEpisodeProgress("s", "s-e1"), 6.0f / 12.0f);

    run.viewer().GoToPage(6);
    run.Frames(1);
    // No time passes between the turn and the pause, so the delayed save cannot be what stores
    // index 6.
    run.p.scene->SetPaused(true);
    EXPECT_EQ(run.StoredProfile().GetPage("s", "s-e1"), 6) << "paused: stored at once";
    run.p.scene->SetPaused(false);
    // Waits past the delay once more, so that a save still pending after the pause would have run,
    // and its events shown, before the check.
    run.Seconds(delay + 1);
    EXPECT_TRUE(run.EventsSince(mark).empty());

    // The restarted app has only the stored state to go by, so opening at index 6 proves that the
    // save on pause was complete.
    run.Restart();
    run.OpenRow(story, 0);
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 6);
}

// A full disk while reading: the reader is told in plain words, the page is kept in memory and
// stored once the disk takes writes again, and the next start opens there.
TEST(ReadingScreen, ReadingThatCannotBeStoredIsToldAndStoredOnceTheDiskTakesIt) {
    // Makes writes fail with "no space left" while failing is set. It is declared before the run
    // so that it is destroyed after the store that was given it.
    test::FaultyFiles files(test::FaultyFiles::Call::Write, ENOSPC);
    ReadingRun run;
    // The services' pointer is cleared first because the assignment on the next line destroys the
    // old store. The swap has to come before Start, so that the app never runs on the old one.
    run.p.services.prefs = nullptr;
    run.p.prefs = std::make_unique<FilePreferenceStore>(run.p.dir / "prefs.json", files);
    run.p.services.prefs = run.p.prefs.get();
    run.catalogue.Settings(QuietSettings());
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 1);
    run.PutCachedPdf(run.EpisodeFile("s", 1), 12);
    run.OpenRow(story, 0);
    LogRecorder log;
    // Switched on only after the episode is open, so the start and the opening can still write and
    // the failure belongs to the reading.
    files.failing = true;
    run.viewer().GoToPage(4);
    run.Frames(1);
    run.reading().Back();
    run.Settle();
    // The reading screen has no text of its own for this; the message appears in the one that
    // belongs to the story link opener.
    const Text& message = *run.app.storyLinkOpener->message;
    EXPECT_TRUE(message.object().activeInHierarchy());
    EXPECT_EQ(message.text, "Kavlo could not save your reading on this device: the disk is full");
    EXPECT_EQ(run.user().GetPage("s", "s-e1"), 4) << "kept in memory";

    files.failing = false;
    // The store's own attempt may have begun while the disk was still full; it tries again by
    // itself, and Flush tries at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool stored = run.p.prefs->Flush();
    while (!stored && std::chrono::steady_clock::now() < deadline) stored = run.p.prefs->Flush();
    // An assertion, not an expectation: without a successful write the restart below would have
    // nothing to read.
    ASSERT_TRUE(stored);
    EXPECT_TRUE(run.p.prefs->Unsaved().Stored());
    run.Settle();
    run.Restart();
    EXPECT_EQ(run.user().GetPage("s", "s-e1"), 4);
}

// The next episode is fetched ahead once the reader is past the middle; opening it right after
// the previous one ends joins that download instead of racing it for the same file.
TEST(ReadingScreen, OpeningTheNextEpisodeWhileItIsFetchedAheadOpensIt) {
    test::TestHttpServer server;
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.UseHttpFiles(server);
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 2);
    // Four pages, already on the device, so that index 3 is the last page and the downloads seen
    // by the server are those of the second episode.
    run.PutCachedPdf(run.EpisodeFile("s", 1), 4);
    const auto pdf = run.p.dir / "next.pdf";
    test::TestPdfOptions options;
    options.pages = 60;
    test::WriteTestPdf(pdf, options);
    test::TestHttpServer::Route route;
    route.file = pdf;
    route.chunkBytes = 8 * 1024;  // the fetch ahead is still under way when the reader opens it
    route.chunkDelay = std::chrono::milliseconds(2);
    server.Set(ReadingRun::HttpPath(run.EpisodeFile("s", 2)), route);
    const auto next = std::filesystem::path(run.p.DataPath()) / run.EpisodeFile("s", 2);

    int opened = 0;
    // Whether the tap meets the running download depends on timing, so the sequence is repeated to
    // give a collision many chances to show.
    for (int i = 0; i < 50; ++i) {
        // Without this the second round would find the file on the device and download nothing.
        // Removing a file that is not there is no error, which covers the first round.
        std::filesystem::remove(next);
        run.OpenRow(story, 0);
        run.viewer().GoToPage(3);  // the last page: the next episode is fetched ahead
        run.Frames(1);
        run.reading().Back();
        run.cover().episodeItems.at(1)->OnSelect();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The retry button ends the wait too, so a failed opening costs a moment and not the full
        // 30 seconds.
        while (!run.reading().DocumentLoaded() && !run.reading().retryButton->activeSelf() &&
               std::chrono::steady_clock::now() < deadline) {
            run.Frames(1);
            // Waits for background work for at most 5 ms per turn, so the loop does not spin while
            // the download runs.
            run.p.tasks.WaitForActivity(std::chrono::milliseconds(5));
        }
        // Adds 1 for a good opening. The page count tells the episodes apart: 60 is the second,
        // while the first has 4.
        opened += run.reading().DocumentLoaded() && run.viewer().PageCount() == 60;
        run.reading().Back();
        // The download and the viewer have to be finished with the file before the next round
        // removes it.
        run.Settle();
    }
    EXPECT_EQ(opened, 50);
    // Fifty rounds allow fifty requests. A fetch ahead and an opening that each downloaded the
    // file would push the count above that.
    EXPECT_LE(server.RequestCount(ReadingRun::HttpPath(run.EpisodeFile("s", 2))), 50u)
        << "one download per opening";
}

// An episode entry with the size and SHA-256 of its file: a stored copy damaged in place (4 KB
// of other bytes, still a PDF that opens) is fetched again and opens; a download that is not
// that file fails with the reader's words and leaves nothing.
TEST(ReadingScreen, AStoredEpisodeThatIsNotTheCataloguesFileIsFetchedAgain) {
    test::TestHttpServer server;
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.UseHttpFiles(server);
    run.Start();
    const auto pdf = run.p.dir / "episode.pdf";
    test::TestPdfOptions options;
    options.pages = 8;
    test::WriteTestPdf(pdf, options);
    std::string bytes;
    {
        // Read in binary mode, because the size and the hash below must be those of the exact
        // bytes the server sends.
        std::ifstream in(pdf, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    server.ServeFile(ReadingRun::HttpPath(run.EpisodeFile("s", 1)), pdf);
    DocumentMap story = ReadingRun::StoryMap("s", 1);
    {
        // The entry is taken out of the list, given its size and hash, then put back into the list
        // and the list into the story, since the changes are made on local values.
        ValueList episodes = story.At("episodes").AsList();
        DocumentMap entry = episodes[0].AsMap();
        entry["size"] = Value(static_cast<int64_t>(bytes.size()));
        entry["sha256"] = Value(Sha256Hex(bytes));
        episodes[0] = Value(std::move(entry));
        story["episodes"] = Value(std::move(episodes));
    }
    const auto local = std::filesystem::path(run.p.DataPath()) / run.EpisodeFile("s", 1);
    std::filesystem::create_directories(local.parent_path());
    std::string damaged = bytes;
    // Overwrites up to 4096 bytes from a third of the way in and never past the end. The length
    // stays the same, so comparing sizes cannot find the damage and the hash has to. The bytes
    // follow i * 131 modulo 256: 0, 131, 6 and so on.
    for (size_t i = 0; i < 4096 && bytes.size() / 3 + i < damaged.size(); ++i)
        damaged[bytes.size() / 3 + i] = static_cast<char>((i * 131) & 0xFF);
    // The stream is a temporary, closed at the end of the statement, so the whole file is on the
    // disk before the row is opened.
    std::ofstream(local, std::ios::binary) << damaged;

    LogRecorder log;
    run.OpenRow(story, 0);
    ASSERT_TRUE(run.reading().DocumentLoaded());
    EXPECT_EQ(run.viewer().PageCount(), 8);
    // One request shows that the copy on the device was rejected, and that the first download was
    // accepted.
    EXPECT_EQ(server.RequestCount(ReadingRun::HttpPath(run.EpisodeFile("s", 1))), 1u);
    EXPECT_EQ(test::ReadWholeFile(local), bytes) << "the catalogue's file";
    EXPECT_EQ(log.Count(LogLevel::Error), 1u) << "the damaged copy is named";
    run.reading().Back();
    run.Settle();

    // The server now sends another file under that name: it is not kept and not opened.
    std::filesystem::remove(local);
    const auto other = run.p.dir / "other.pdf";
    // Three pages make a perfectly readable PDF, so a viewer would open it. It is refused because
    // the story still carries the size and hash of the eight-page file.
    options.pages = 3;
    test::WriteTestPdf(other, options);
    server.ServeFile(ReadingRun::HttpPath(run.EpisodeFile("s", 1)), other);
    run.OpenRow(story, 0);
    EXPECT_FALSE(run.reading().DocumentLoaded());
    EXPECT_EQ(run.reading().failureText->text, "The file that arrived is not this episode.");
    EXPECT_FALSE(std::filesystem::exists(local));
}

TEST(ReadingScreen, TheEpisodeIsDownloadedWithItsProgressThenCachedForNextTime) {
    test::TestHttpServer server;
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.UseHttpFiles(server);
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 1);
    const auto pdf = run.p.dir / "source.pdf";
    test::TestPdfOptions options;
    options.pages = 40;
    test::WriteTestPdf(pdf, options);
    test::TestHttpServer::Route route;
    route.file = pdf;
    route.chunkBytes = 8 * 1024;
    // A pause after every 8 KB stretches the download over many frames, so that the bar can be
    // seen at values between empty and full.
    route.chunkDelay = std::chrono::milliseconds(20);
    server.Set(ReadingRun::HttpPath(run.EpisodeFile("s", 1)), route);

    std::vector<float> fills;
    // The row is tapped directly instead of through OpenRow, because other tests find the document
    // loaded when OpenRow returns and this one has to watch the download.
    run.cover().SetData(story);
    run.cover().episodeItems.at(0)->OnSelect();
    EXPECT_TRUE(run.reading().loadingScreen->activeSelf())
        << "the overlay shows during the download";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.reading().DocumentLoaded() && std::chrono::steady_clock::now() < deadline) {
        run.Frames(1);
        const float fill = run.reading().loadingProgressImage->fillAmount();
        // Records a value only when it differs from the last. As the list must also be sorted, the
        // bar may only ever rise.
        if (fills.empty() || fills.back() != fill) fills.push_back(fill);
        run.p.tasks.WaitForActivity(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(run.reading().DocumentLoaded());
    // Empty, full and at least one value between them; a bar that jumped from 0 to 1 would give
    // two.
    EXPECT_GE(fills.size(), 3u) << "the bar follows the download";
    EXPECT_EQ(fills.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end()));
    EXPECT_FALSE(run.reading().loadingScreen->activeSelf());
    EXPECT_EQ(run.viewer().PageCount(), 40);
    const auto local = std::filesystem::path(run.p.DataPath()) / run.EpisodeFile("s", 1);
    EXPECT_TRUE(std::filesystem::exists(local));
    run.reading().Back();
    run.Settle();

    // On the device now: the file is handed over before LoadFile returns, without the server,
    // and the download bar never moves.
    server.Stop();
    // A value the bar would not reach by itself here. Ending at 0 then proves both that it was
    // emptied and that nothing filled it afterwards.
    run.reading().loadingProgressImage->SetFillAmount(0.5f);  // SetData empties it first
    run.cover().episodeItems.at(0)->OnSelect();
    EXPECT_TRUE(run.viewer().object().activeSelf()) << "the viewer has the file at once";
    EXPECT_EQ(run.viewer().filePath, local.string());
    run.Settle();
    EXPECT_TRUE(run.reading().DocumentLoaded());
    EXPECT_EQ(run.reading().loadingProgressImage->fillAmount(), 0.0f);
    // Still the one request of the first visit.
    EXPECT_EQ(server.RequestCount(ReadingRun::HttpPath(run.EpisodeFile("s", 1))), 1u);
}

// A stored file the viewer refuses (kept by an earlier version, or damaged on the disk) is removed,
// so that the retry, and any later opening, fetches the episode again.
TEST(ReadingScreen, AStoredEpisodeTheViewerRefusesIsRemovedAndFetchedAgain) {
    test::TestHttpServer server;
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.UseHttpFiles(server);
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 1);
    const auto local = std::filesystem::path(run.p.DataPath()) / run.EpisodeFile("s", 1);
    std::filesystem::create_directories(local.parent_path());
    // A web page under the name of the PDF, as a server's error answer would be if it had been
    // saved as the episode.
    std::ofstream(local) << "<!doctype html><p>Not found</p>";
    const auto pdf = run.p.dir / "source.pdf";
    test::WriteTestPdf(pdf);
    server.ServeFile(ReadingRun::HttpPath(run.EpisodeFile("s", 1)), pdf);

    run.cover().SetData(story);
    run.cover().episodeItems.at(0)->OnSelect();
    run.Settle();
    // The stored file reached the viewer and failed there. It has to be gone before the retry,
    // which would otherwise hand the same file over again.
    EXPECT_FALSE(run.reading().DocumentLoaded());
    EXPECT_TRUE(run.viewer().IsFailed());
    EXPECT_FALSE(std::filesystem::exists(local)) << "the refused file is removed";
    EXPECT_TRUE(run.reading().retryButton->activeSelf());

    run.reading().Retry();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.reading().DocumentLoaded() && std::chrono::steady_clock::now() < deadline) {
        run.Frames(1);
        run.p.tasks.WaitForActivity(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(run.reading().DocumentLoaded());
    // WriteTestPdf was called without options, and its default document has three pages.
    EXPECT_EQ(run.viewer().PageCount(), 3);
    // The first attempt used the stored file and asked the server for nothing, so the retry
    // accounts for the single request.
    EXPECT_EQ(server.RequestCount(ReadingRun::HttpPath(run.EpisodeFile("s", 1))), 1u);
}

TEST(ReadingScreen, BackBeforeTheDocumentHasLoadedSavesNothing) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 2);
    // A first episode read earlier in the run leaves its page count on the screen.
    run.PutCachedPdf(run.EpisodeFile("s", 1), 7);
    // Opened and left on its first page, which saves 1 / 7 for the first episode. That value
    // returns in the story's progress at the end.
    run.OpenRow(story, 0);
    run.reading().Back();
    run.Settle();

    // The second episode's file is missing from the bucket: its download fails and never loads.
    LogRecorder log;
    const size_t mark = run.EventMark();
    run.OpenRow(story, 1);
    EXPECT_FALSE(run.reading().DocumentLoaded());
    EXPECT_TRUE(run.reading().loadingScreen->activeSelf())
        << "the overlay stays with its last fill";
    EXPECT_TRUE(log.Contains("episodes/s/2.pdf"));
    // Leaves through the back key instead of calling Back, so the key is shown to work while the
    // loading overlay is up. The frame after it lets the screen respond.
    run.p.scene->ReleaseBackKey();
    run.Frames(1);
    run.Settle();
    EXPECT_FALSE(run.reading().object().activeSelf());
    EXPECT_TRUE(run.cover().object().activeSelf());
    EXPECT_EQ(run.user().GetStory("s")->episodes.size(), 1u) << "no record of the second episode";
    // Opening logs a start for the episode but a resume for the story, which already has progress.
    // Leaving logs the story's progress alone: 1 / 7 and 0 averaged over two episodes, about
    // 0.071. A saved second episode would show up as an episode_progress event and a larger
    // average.
    EXPECT_EQ(run.EventsSince(mark),
              (std::vector<Logged>{Ev("episode_start", "s-e2", "start"),
                                   Ev("story_resume", "s", "resume"),
                                   Ev("story_progress", "s", 1.0f / 7.0f / 2.0f)}));
}

TEST(ReadingScreen, ADownloadThatFinishesAfterBackIsKeptButNotShown) {
    test::TestHttpServer server;
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.UseHttpFiles(server);
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 1);
    const auto pdf = run.p.dir / "source.pdf";
    test::TestPdfOptions options;
    options.pages = 30;
    test::WriteTestPdf(pdf, options);
    test::TestHttpServer::Route route;
    route.file = pdf;
    // The server sends the first 1000 bytes in chunks of 500 and then holds the rest until
    // ReleaseStalls, so the download stays unfinished for as long as the test needs.
    route.stallAfter = 1000;
    route.chunkBytes = 500;
    server.Set(ReadingRun::HttpPath(run.EpisodeFile("s", 1)), route);

    run.cover().SetData(story);
    run.cover().episodeItems.at(0)->OnSelect();
    // Gives up after 200 turns of at most 5 ms waiting each, and the check below then fails
    // instead of the loop running on.
    for (int i = 0; i < 200 && run.reading().loadingProgressImage->fillAmount() == 0; ++i) {
        run.Frames(1);
        run.p.tasks.WaitForActivity(std::chrono::milliseconds(5));
    }
    EXPECT_GT(run.reading().loadingProgressImage->fillAmount(), 0.0f) << "part of it arrived";
    // Back comes before the release, so the download is certain to finish with the screen already
    // closed.
    run.reading().Back();
    server.ReleaseStalls();
    run.Settle();
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(run.p.DataPath()) / run.EpisodeFile("s", 1)));
    EXPECT_FALSE(run.viewer().object().activeSelf());
    EXPECT_FALSE(run.reading().object().activeSelf());
    // No record at all, not one at page 0: an episode that was never shown must not make the story
    // look begun.
    EXPECT_EQ(run.user().GetStory("s"), nullptr);
}

TEST(ReadingScreen, TheSidewaysLockIsStoredAndRestored) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    // Set before Start, as if left by an earlier session; 1 means locked.
    run.p.prefs->SetInt("Hscroll", 1);
    run.Start();
    run.PutCachedPdf(run.EpisodeFile("s", 1), 3);
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    Toggle& toggle = *run.reading().Hscroll;
    EXPECT_TRUE(toggle.isOn());
    // The toggle and the scroll view are opposites: lock on means no horizontal movement, while
    // vertical scrolling is free either way.
    EXPECT_FALSE(run.viewer().ScrollView()->horizontal);
    EXPECT_TRUE(run.viewer().ScrollView()->vertical);

    toggle.SetIsOn(false);  // as a tap on it does
    // The default of -1 separates a stored 0 from a setting that was never written.
    EXPECT_EQ(run.p.prefs->GetInt("Hscroll", -1), 0) << "written at once";
    EXPECT_TRUE(run.viewer().ScrollView()->horizontal);
    run.reading().Back();

    run.Restart();
    // Starting again must keep the stored 0 and not write the lock's initial state over it.
    EXPECT_EQ(run.p.prefs->GetInt("Hscroll", -1), 0);
    run.PutCachedPdf(run.EpisodeFile("s", 1), 3);
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    EXPECT_FALSE(run.reading().Hscroll->isOn());
    run.reading().Hscroll->SetIsOn(true);
    EXPECT_EQ(run.p.prefs->GetInt("Hscroll", -1), 1);
    EXPECT_FALSE(run.viewer().ScrollView()->horizontal);
}

TEST(ReadingScreen, KeysTurnThePagesAndEscapeGoesBack) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    run.PutCachedPdf(run.EpisodeFile("s", 1), 10);
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    // Each expected index builds on the press before it, so the order matters: four keys go
    // forward from 0 to 4 and three go back to 1.
    const struct {
        Key key;
        int page;
    } presses[] = {{Key::Right, 1}, {Key::Space, 2}, {Key::PageDown, 3}, {Key::Down, 4},
                   {Key::Left, 3},  {Key::Up, 2},    {Key::PageUp, 1}};
    for (const auto& press : presses) {
        run.p.scene->ReleaseKey(press.key);
        run.Frames(2);
        EXPECT_EQ(run.viewer().CurrentPageIndex(), press.page);
    }
    run.p.scene->ReleaseBackKey();
    run.Frames(1);
    EXPECT_FALSE(run.reading().object().activeSelf());
    EXPECT_TRUE(run.cover().object().activeSelf()) << "one back key leaves the reading screen only";
    // The reader leaves from index 1, but index 4 was reached on the way and is what is saved.
    EXPECT_EQ(run.user().GetPage("s", "s-e1"), 4) << "the furthest page";
}

TEST(ReadingScreen, TheBackButtonLeavesAndMayShowAnInterstitial) {
    // Uses the quick ad settings and leaves out QuietSettings, since the ad is the subject here.
    ReadingRun run(DevicePlatform::Desktop, test::QuickAds());
    run.catalogue.Settings(DocumentMap{{"showAdOnNovelStart", Value(false)}});
    run.Start();
    run.Seconds(1.5f);  // the first interstitial is ready
    ASSERT_TRUE(run.ads->IsInterstitialReady());
    run.PutCachedPdf(run.EpisodeFile("s", 1), 2);
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    EXPECT_FALSE(run.ads->Showing().has_value()) << "no start interstitial: the setting is off";
    // Clicks the button in the scene instead of calling Back, so its wiring is covered as well.
    run.ReadingButton("BackButton").Click();
    ASSERT_TRUE(run.ads->Showing().has_value()) << "showAdOnBackFromReading is on when absent";
    EXPECT_EQ(run.ads->Showing()->kind, AdKind::Interstitial);
    // The cover is already back while the interstitial shows, so leaving does not wait for the ad
    // to close.
    EXPECT_TRUE(run.cover().object().activeSelf());
}

}  // namespace
}  // namespace kavlo
