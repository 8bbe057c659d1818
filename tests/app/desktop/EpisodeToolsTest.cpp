// The reading screen's contents panel and its search in the episode, on episodes typeset by the
// app's own typesetter (with an outline) and on a PDF without one, with keys handed over as the
// window does.
#include <gtest/gtest.h>

#include <fstream>

#include "app/desktop/DesktopRun.h"
#include "app/ui/EpisodeContents.h"
#include "app/ui/EpisodeSearch.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryMarks.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "render/InputRouter.h"
#include "typesetting/cairo/CairoTypesetter.h"

namespace kavlo {
namespace {

using test::DesktopRun;
using test::ReadingRun;

DocumentMap QuietSettings() {
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

const std::vector<std::string> kHeadings = {"The Harbour", "Lights on the Water", "Morning"};

// "The Long Night": 36 paragraphs of numbered words over several pages, a heading before
// paragraphs 1, 13 and 25, and "lantern" in paragraphs 3, 15, 27 (as "Lantern") and 28.
ChapterText Chapter() {
    ChapterText chapter;
    chapter.title = "The Long Night";
    int n = 0;
    for (int p = 0; p < 36; ++p) {
        if (p % 12 == 0)
            chapter.blocks.push_back({TextBlock::Kind::Heading, {{kHeadings[p / 12]}}});
        std::string text;
        for (int w = 0; w < 55; ++w) {
            text += (w ? " w" : "w") + std::to_string(++n);
            if (w == 20 && (p % 12 == 2)) text += " Lantern";
            if (w == 30 && p == 27) text += " lantern";
        }
        chapter.blocks.push_back({TextBlock::Kind::Paragraph, {{text}}});
    }
    return chapter;
}

struct ToolsRun {
    DesktopRun run;
    InputRouter router{*run.p.scene};

    // Starts the app and opens episode 1 of story "s", its file typeset from Chapter() (or, with
    // `pages`, a PDF of that many pages without an outline).
    void Open(int pages = 0) {
        run.catalogue.Settings(QuietSettings());
        run.Start();
        const std::string file = run.EpisodeFile("s", 1);
        if (pages > 0) {
            run.PutCachedPdf(file, pages);
        } else {
            EpisodeHeading heading;
            heading.storyName = "A Wordy Tale";
            heading.author = "Some Author";
            const auto path = std::filesystem::path(run.p.DataPath()) / file;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary)
                << CairoTypesetter().Typeset(heading, Chapter()).pdf;
        }
        run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
        run.Frames(2);
        ASSERT_TRUE(run.reading().DocumentLoaded());
    }
    ~ToolsRun() { run.Settle(); }

    EpisodeContents& contents() const { return *run.reading().contents; }
    EpisodeSearch& search() const { return *run.reading().search; }
    Button& ReadingButton(const char* name) const { return run.ReadingButton(name); }

    void Key(kavlo::Key key) {
        if (InputRouter::TextInputWanted() && key != Key::Escape) {
            run.Frames(1);
            return;
        }
        run.Press(key);
    }
    void Type(const std::string& text) {
        for (char c : text) {
            if (InputRouter::TextInputWanted()) router.TextInput(std::string(1, c));
            run.Frames(1);
        }
    }
    void Enter(bool shift) {
        router.TextEdit(TextEditKey::Enter, shift);
        run.Settle();
        run.Frames(2);
    }
    std::vector<std::string> RowTitles() const {
        std::vector<std::string> titles;
        for (SceneObject* row : contents().list->LiveChildren())
            if (row->activeSelf())
                titles.push_back(row->GetComponentsInChildren<Text>().at(0)->text);
        return titles;
    }
    SceneObject& Row(size_t index) const {
        std::vector<SceneObject*> rows;
        for (SceneObject* row : contents().list->LiveChildren())
            if (row->activeSelf()) rows.push_back(row);
        return *rows.at(index);
    }
    // Draws the screen at the phone's size (1x, 2x) and in a 1920 x 1080 window, then back.
    void Shots(const std::string& name) {
        for (float scale : {1.0f, 2.0f}) run.Draw(name, scale);
        run.Resize({1920, 1080});
        run.Settle();
        run.Frames(2);
        run.Draw(name + "-1920x1080", 1);
        run.Resize({Canvas::kReferenceWidth, Canvas::kReferenceHeight});
    }
};

// The panel lists the outline the typesetter wrote (the title, the headings set in below it);
// the row of the part being read stands out; a tap on a heading goes to its page and closes the
// panel.
TEST(EpisodeContents, ThePanelListsTheOutlineAndATapGoesToTheHeadingsPage) {
    ToolsRun t;
    t.Open();
    EXPECT_FALSE(t.contents().IsOpen());
    t.run.Tap(t.ReadingButton("ContentsButton").object());
    t.run.Settle();
    t.run.Frames(2);
    ASSERT_TRUE(t.contents().IsOpen());
    const std::vector<std::string> expected = {"The Long Night", kHeadings[0], kHeadings[1],
                                               kHeadings[2]};
    EXPECT_EQ(t.RowTitles(), expected);
    ASSERT_EQ(t.contents().Entries().size(), 4u);
    EXPECT_EQ(t.contents().Entries()[0].level, 0);
    EXPECT_EQ(t.contents().Entries()[3].level, 1);
    // The heading rows are set in from the title's.
    const auto x = [&](size_t row) {
        return DesktopRun::TopLeft(t.Row(row).GetComponentsInChildren<Text>().at(0)->object()).x;
    };
    EXPECT_GT(x(1), x(0));
    EXPECT_EQ(t.contents().CurrentEntry(), 1) << "the first heading stands on the first page";
    t.Shots("reading-contents");

    const int page = t.contents().Entries()[3].page;
    ASSERT_GT(page, 1);
    t.run.Tap(t.Row(3));
    t.run.Settle();
    t.run.Frames(3);
    EXPECT_FALSE(t.contents().IsOpen());
    EXPECT_EQ(t.run.viewer().CurrentPageIndex(), page);
    // Opened again, the row of the part now read stands out.
    t.run.Tap(t.ReadingButton("ContentsButton").object());
    t.run.Frames(2);
    EXPECT_EQ(t.contents().CurrentEntry(), 3);
    EXPECT_EQ(t.Row(3).GetComponent<Image>()->color, t.contents().currentRowColor);
    EXPECT_EQ(t.Row(1).GetComponent<Image>()->color, t.contents().rowColor);
    t.Key(Key::Escape);
    EXPECT_FALSE(t.contents().IsOpen()) << "Escape closes the panel first";
    EXPECT_TRUE(t.run.reading().object().activeSelf());
}

TEST(EpisodeContents, AnEpisodeWithoutAnOutlineListsItsPages) {
    ToolsRun t;
    t.Open(5);
    t.run.Tap(t.ReadingButton("ContentsButton").object());
    t.run.Settle();
    t.run.Frames(2);
    EXPECT_EQ(t.RowTitles(),
              (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 4", "Page 5"}));
    t.run.Tap(t.Row(3));
    t.run.Settle();
    t.run.Frames(3);
    EXPECT_EQ(t.run.viewer().CurrentPageIndex(), 3);
    EXPECT_FALSE(t.contents().IsOpen());
}

// Ctrl+F opens the bar with the keyboard in the field; the hits are counted and marked on their
// pages, Enter and Shift+Enter go round them keeping the keyboard, Escape takes the marks away.
TEST(EpisodeSearch, HitsAreMarkedCountedAndVisitedWithEnterAndShiftEnter) {
    ToolsRun t;
    t.Open();
    t.Key(Key::Find);
    ASSERT_TRUE(t.search().IsOpen());
    ASSERT_TRUE(t.search().field->focused());
    t.Type("lantern");
    t.run.Settle();
    t.run.Frames(3);
    const auto& hits = t.search().Hits();
    ASSERT_EQ(hits.size(), 4u) << "three \"Lantern\" and one \"lantern\"";
    EXPECT_LT(hits[0].page, hits[1].page);
    EXPECT_EQ(t.search().CurrentHit(), 0);
    EXPECT_EQ(t.search().countText->text, "1 of 4");
    EXPECT_EQ(t.run.viewer().CurrentPageIndex(), hits[0].page);
    // The current hit's marks lie over its page in the current colour.
    const auto marks = t.run.viewer().HighlightMarks(hits[0].page);
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks[0]->color, t.run.viewer().currentHighlightColor);
    t.Shots("reading-search-hits");

    t.Enter(false);
    EXPECT_EQ(t.search().CurrentHit(), 1);
    EXPECT_EQ(t.search().countText->text, "2 of 4");
    EXPECT_EQ(t.run.viewer().CurrentPageIndex(), hits[1].page);
    EXPECT_TRUE(t.search().field->focused()) << "the keyboard stays in the field";
    t.Enter(true);
    t.Enter(true);
    EXPECT_EQ(t.search().CurrentHit(), 3) << "Shift+Enter goes round to the last hit";
    EXPECT_EQ(t.search().countText->text, "4 of 4");
    EXPECT_EQ(t.run.viewer().CurrentPageIndex(), hits[3].page);
    const auto lastMarks = t.run.viewer().HighlightMarks(hits[3].page);
    ASSERT_FALSE(lastMarks.empty());

    // A text found nowhere says so and leaves no marks.
    t.router.TextInput("x");
    t.run.Settle();
    t.run.Frames(2);
    EXPECT_EQ(t.search().countText->text, EpisodeSearch::NoMatchText);
    EXPECT_TRUE(t.run.viewer().Highlights().empty());

    t.Key(Key::Escape);
    EXPECT_FALSE(t.search().IsOpen());
    EXPECT_TRUE(t.run.reading().object().activeSelf()) << "Escape closed the bar, not the episode";
    EXPECT_TRUE(t.run.viewer().HighlightMarks(t.run.viewer().CurrentPageIndex()).empty());
}

// Ctrl+D bookmarks the page shown and the star fills; the bookmark is stored with the profile's
// changes (the stored profile itself unchanged) and is there on the page when it is shown again;
// the button takes it away.
TEST(EpisodeBookmarks, CtrlDAndTheButtonSetAndTakeAwayThePagesBookmark) {
    ToolsRun t;
    t.Open(5);
    Text& star = *t.run.reading().bookmarkLabel;
    EXPECT_EQ(star.text, ReadingScreen::kBookmarkOff);
    t.run.Press(Key::End);
    t.run.Frames(2);
    ASSERT_EQ(t.run.viewer().CurrentPageIndex(), 4);
    const std::string userdata = t.run.StoredProfile().ToJson();
    t.Key(Key::Bookmark);
    EXPECT_TRUE(t.run.reading().PageBookmarked());
    EXPECT_EQ(star.text, ReadingScreen::kBookmarkOn);
    t.run.Settle();
    const User stored = t.run.StoredProfile();
    EXPECT_TRUE(stored.changes.HasBookmark(ProfileChanges::BookmarkKey("s", "s-e1", 4)));
    EXPECT_EQ(stored.changes.bookmarks.size(), 1u);
    EXPECT_EQ(stored.ToJson(), userdata) << "the bookmark is kept beside the stored profile";
    t.Shots("reading-bookmarked");

    t.run.Press(Key::Home);
    t.run.Frames(2);
    EXPECT_EQ(star.text, ReadingScreen::kBookmarkOff) << "the first page has none";
    t.run.Press(Key::End);
    t.run.Frames(2);
    EXPECT_EQ(star.text, ReadingScreen::kBookmarkOn);
    t.run.Tap(t.ReadingButton("BookmarkButton").object());
    EXPECT_FALSE(t.run.reading().PageBookmarked());
    EXPECT_EQ(star.text, ReadingScreen::kBookmarkOff);
    t.run.Settle();
    EXPECT_FALSE(
        t.run.StoredProfile().changes.HasBookmark(ProfileChanges::BookmarkKey("s", "s-e1", 4)));
}

// The cover lists the story's bookmarks under "Your marks"; a tap on one opens its episode at
// its page.
TEST(EpisodeBookmarks, TheCoverListsTheMarksAndATapOpensThePage) {
    ToolsRun t;
    t.Open(5);
    EXPECT_TRUE(t.run.cover().marks->Marks().empty());
    for (Key key : {Key::End, Key::Up}) {
        t.run.Press(key);
        t.run.Frames(2);
        t.Key(Key::Bookmark);
    }
    t.Key(Key::Escape);  // back to the cover
    t.run.Settle();
    t.run.Frames(3);
    ASSERT_TRUE(t.run.cover().object().activeSelf());
    StoryMarks& marks = *t.run.cover().marks;
    ASSERT_EQ(marks.Marks().size(), 2u);
    EXPECT_EQ(marks.Marks()[0].page, 3) << "page order";
    EXPECT_EQ(marks.Marks()[0].label, StoryMarks::Label("Episode 1", 3));
    EXPECT_EQ(marks.Marks()[1].page, 4);
    ASSERT_NE(marks.RowOf(1), nullptr);
    EXPECT_EQ(marks.RowOf(1)->GetComponentsInChildren<Text>().at(0)->text,
              "Episode 1 \xC2\xB7 Page 5");
    t.Shots("cover-marks");
    SceneObject& row = *marks.RowOf(0);
    KeyboardNavigator::Reveal(row);
    t.run.Frames(2);
    t.run.Tap(row);
    t.run.Settle();
    t.run.Frames(3);
    ASSERT_TRUE(t.run.reading().DocumentLoaded());
    EXPECT_EQ(t.run.viewer().CurrentPageIndex(), 3);
}

}  // namespace
}  // namespace kavlo
