/*
 * Exercises a PDF session from opening a file to destroying the session, on PDFs generated into a
 * temporary folder. A test starts work with a call such as Open, GoToPage or SetPixelWidth, lets
 * the task system run until idle, and then looks at the session's state and at what the handlers
 * recorded. Expectations placed before that wait cover what must hold as soon as a call returns.
 * The generated files are shared by the whole suite, while session, engine, task system and
 * records are made anew for each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "platform/log/Log.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfSession.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {
using namespace std::chrono_literals;

class PdfSessionTest : public ::testing::Test {
  protected:
    // Runs once before the first test, so tests must leave these files as they are. Twenty pages
    // are far more than the cache holds, which forces paging to drop some.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        test::TestPdfOptions options;
        options.pages = 20;
        test::WriteTestPdf(*dir_ / "episode.pdf", options);
        options.pages = 2;
        test::WriteTestPdf(*dir_ / "short.pdf", options);
    }
    static void TearDownTestSuite() { delete dir_; }

    PdfSessionTest() {
        PdfSession::Options options;
        options.pixelWidth = 200;
        // With one page behind the current one and two ahead, the window takes four of these five
        // places.
        options.cachePages = 5;
        session_ = std::make_unique<PdfSession>(engine_, tasks_, options);
        session_->SetPageChangedHandler(
            [this](int from, int to) { changes_.emplace_back(from, to); });
        // A failed page lands in both lists, so ready_ alone does not tell that a page was drawn.
        session_->SetPageReadyHandler([this](int index, const PdfResult<TextureRef>& page) {
            ready_.push_back(index);
            if (!page.Ok()) failedPages_.push_back(index);
        });
    }

    std::string Episode() const { return (*dir_ / "episode.pdf").string(); }

    // Opens a file and runs until the session is idle; returns the loaded handler's error.
    std::optional<PdfError> OpenAndSettle(const std::string& path) {
        // Stays empty if the handler does not run, which lets callers tell no answer from an
        // answer without an error.
        std::optional<PdfError> loaded;
        int calls = 0;
        // The handler writes to locals by reference, so the wait has to come before the return.
        session_->Open(path, [&](const PdfError& error) {
            loaded = error;
            ++calls;
        });
        EXPECT_EQ(session_->GetState(), PdfSession::State::Opening);
        EXPECT_TRUE(tasks_.RunUntilIdle(10s));
        EXPECT_LE(calls, 1);
        return loaded;
    }

    std::vector<int> RenderedPages() const {
        std::vector<int> pages;
        // Ascending order lets tests compare the result with a plain list; a page count of zero
        // gives an empty one.
        for (int i = 0; i < session_->PageCount(); ++i)
            if (session_->RenderedPage(i)) pages.push_back(i);
        return pages;
    }

    static test::TempDir* dir_;
    // Members are destroyed in reverse order, so session_ goes before the engine and the task
    // system it was built on. Keep them declared in this order.
    TaskSystem tasks_{4};
    PdfEngine engine_;
    std::unique_ptr<PdfSession> session_;
    std::vector<std::pair<int, int>> changes_;
    std::vector<int> ready_;
    std::vector<int> failedPages_;
};
test::TempDir* PdfSessionTest::dir_ = nullptr;

TEST_F(PdfSessionTest, OpeningLoadsTheDocumentAndRendersTheFirstPagesAhead) {
    auto loaded = OpenAndSettle(Episode());
    ASSERT_TRUE(loaded);
    // A PdfError reads as true when it holds an error. The optional is checked first because an
    // empty one must not be dereferenced.
    EXPECT_FALSE(*loaded) << loaded->message;
    EXPECT_EQ(session_->GetState(), PdfSession::State::Loaded);
    EXPECT_EQ(session_->PageCount(), 20);
    EXPECT_EQ(session_->CurrentPage(), 0);
    EXPECT_EQ(RenderedPages(), (std::vector<int>{0, 1, 2}));
    auto first = session_->RenderedPage(0);
    EXPECT_EQ(first->Width(), 200);
    EXPECT_TRUE(changes_.empty()) << "opening is not a page change";
}

TEST_F(PdfSessionTest, PageTurnsRaiseEventsAndFindTheirPagesRenderedAhead) {
    ASSERT_FALSE(*OpenAndSettle(Episode()));
    EXPECT_TRUE(session_->GoToPage(1));
    EXPECT_EQ(changes_, (std::vector<std::pair<int, int>>{{0, 1}}))
        << "raised before GoToPage returns";
    // Checked before any further wait, so the page has to come from the opening, which rendered 0
    // to 2.
    ASSERT_TRUE(session_->RenderedPage(1)) << "page 1 was rendered ahead of the turn";
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_EQ(RenderedPages(), (std::vector<int>{0, 1, 2, 3})) << "two pages ahead";

    EXPECT_TRUE(session_->GoToPage(1));
    EXPECT_EQ(changes_.size(), 1u) << "no event when the page stays";

    // A jump forwards to 10 wants one page behind and two ahead: 9 to 12.
    EXPECT_TRUE(session_->GoToPage(10));
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_TRUE(session_->RenderedPage(9) && session_->RenderedPage(10) &&
                session_->RenderedPage(11) && session_->RenderedPage(12));
    // Reading backwards, the pages ahead are the earlier ones.
    EXPECT_TRUE(session_->GoToPage(9));
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_TRUE(session_->RenderedPage(7) && session_->RenderedPage(8) &&
                session_->RenderedPage(10));

    // Targets outside the document are clamped, 500 to 19 and -4 to 0, and the events carry the
    // clamped page.
    session_->GoToPage(500);
    EXPECT_EQ(session_->CurrentPage(), 19);
    session_->GoToPage(-4);
    EXPECT_EQ(session_->CurrentPage(), 0);
    EXPECT_EQ(changes_,
              (std::vector<std::pair<int, int>>{{0, 1}, {1, 10}, {10, 9}, {9, 19}, {19, 0}}));
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_TRUE(failedPages_.empty());
}

TEST_F(PdfSessionTest, OnlyAFewRenderedPagesAreKeptAroundTheCurrentOne) {
    ASSERT_FALSE(*OpenAndSettle(Episode()));
    for (int i = 0; i < 20; ++i) {
        session_->GoToPage(i);
        ASSERT_TRUE(tasks_.RunUntilIdle(10s));
        const auto pages = RenderedPages();
        EXPECT_LE(pages.size(), 5u) << "page " << i;
        for (int near : {i - 1, i, i + 1}) {
            if (near >= 0 && near < 20) {
                EXPECT_TRUE(session_->RenderedPage(near)) << near << " at " << i;
            }
        }
    }
    // Page 5 was rendered on the way, but with the current page at 19 it has had to make room.
    EXPECT_FALSE(session_->RenderedPage(5));
}

// Paging forwards on one PDF thread: the page drawn ahead takes the buffer of the page that left
// the window, so no more than `cachePages` page buffers are ever made.
TEST_F(PdfSessionTest, PagingDrawsIntoTheBuffersOfPagesThatLeft) {
    // The fixture's engine has two threads, so this test brings its own with one.
    PdfEngine oneThread(PdfEngine::Options{.threads = 1});
    PdfSession::Options options;
    options.pixelWidth = 200;
    // Exactly the forward window: at page 5 it is 4 to 7, and the turn to 6 drops 4 and needs 8.
    options.cachePages = 4;
    PdfSession session(oneThread, tasks_, options);
    std::set<const uint8_t*> buffers;
    session.SetPageReadyHandler([&](int, const PdfResult<TextureRef>& page) {
        if (page.Ok()) buffers.insert(page.value->Data());
    });
    session.Open(Episode(), [](const PdfError&) {});
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    for (int i = 1; i < 20; ++i) {
        session.GoToPage(i);
        ASSERT_TRUE(tasks_.RunUntilIdle(10s));
        ASSERT_TRUE(session.RenderedPage(i)) << i;
    }
    // Opening draws pages 0 to 2 into three buffers and the turn to 1 adds page 3 in a fourth;
    // from page 4 on, an earlier buffer must be reused.
    EXPECT_EQ(buffers.size(), 4u);
}

TEST_F(PdfSessionTest, ANewTintOrWidthRendersTheWindowAgainAndTheSameOneDoesNothing) {
    ASSERT_FALSE(*OpenAndSettle(Episode()));
    auto before = session_->RenderedPage(0);
    // Both calls repeat the settings in force, so the very same texture must still be there.
    session_->SetTint(PageTint{});
    session_->SetPixelWidth(200);
    EXPECT_EQ(session_->RenderedPage(0), before) << "unchanged settings keep the pages";

    session_->SetTint(PageTint{0.5f, 0.5f, 1.0f, 1.0f});
    // A small page may already be drawn again by now, but in the new tint.
    auto right = session_->RenderedPage(0);
    EXPECT_TRUE(!right || right->PixelAt(0, 0) == 0x8080FFFFu)
        << "a page of the old tint is never handed out";
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    ASSERT_TRUE(session_->RenderedPage(0));
    // Half of 255 is 127.5, stored as 0x80, and 1.0 is 0xFF, so the tint reads 80 80 FF FF from
    // the top byte down.
    EXPECT_EQ(session_->RenderedPage(0)->PixelAt(0, 0), 0x8080FFFFu);

    session_->SetPixelWidth(120);
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_EQ(session_->RenderedPage(0)->Width(), 120);
    EXPECT_EQ(session_->RenderedPage(1)->Width(), 120);

    // Both carry over to the next document.
    ASSERT_FALSE(*OpenAndSettle((*dir_ / "short.pdf").string()));
    EXPECT_EQ(session_->PageCount(), 2);
    EXPECT_EQ(session_->RenderedPage(0)->Width(), 120);
    EXPECT_EQ(session_->RenderedPage(0)->PixelAt(0, 0), 0x8080FFFFu);
}

// After a new width the current page is drawn in bands on the two PDF threads: the pixels are
// those of the page drawn whole; steps that come faster than pages render end at the last width.
TEST_F(PdfSessionTest, TheCurrentPageDrawnOnAllThreadsIsThePageDrawnWhole) {
    ASSERT_EQ(engine_.Threads(), 2);
    ASSERT_FALSE(*OpenAndSettle(Episode()));
    // Going forwards from 0 to 6 makes the window 5 to 8, the four pages compared below.
    ASSERT_TRUE(session_->GoToPage(6));
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    // No wait between the steps, so renders for the earlier widths can still be under way when 333
    // is set.
    for (int width : {300, 260, 340, 333}) session_->SetPixelWidth(width);
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    auto document = engine_.Open(Episode());
    ASSERT_TRUE(document.Ok());
    for (int page : {6, 7, 5, 8}) {
        TextureRef shown = session_->RenderedPage(page);
        ASSERT_TRUE(shown) << page;
        // Drawn straight through the engine as the reference. No tint is passed, which matches the
        // session, whose tint was left at its default.
        auto whole = document.value->RenderPage(page, 333);
        ASSERT_TRUE(whole.Ok());
        ASSERT_EQ(shown->Width(), 333);
        ASSERT_EQ(shown->Height(), whole.value->Height());
        // Width and height were asserted equal first, so one byte size serves for both textures.
        EXPECT_EQ(std::memcmp(shown->Data(), whole.value->Data(), shown->ByteSize()), 0) << page;
    }
    EXPECT_TRUE(failedPages_.empty());
}

TEST_F(PdfSessionTest, AFileThatCannotBeOpenedFailsWithAnErrorLine) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the session opens it.
    std::ofstream(*dir_ / "notes.pdf") << "shopping list";
    for (const auto& [file, code] : std::vector<std::pair<std::string, PdfErrorCode>>{
             {"nowhere.pdf", PdfErrorCode::FileMissing}, {"notes.pdf", PdfErrorCode::NotPdf}}) {
        // A new recorder for each case, so exactly one error line is expected each time.
        LogRecorder log;
        auto loaded = OpenAndSettle((*dir_ / file).string());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->code, code);
        EXPECT_EQ(session_->GetState(), PdfSession::State::Failed);
        EXPECT_EQ(session_->LastError().code, code);
        EXPECT_EQ(session_->PageCount(), 0);
        EXPECT_FALSE(session_->GoToPage(0));
        EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{loaded->message});
    }
}

TEST_F(PdfSessionTest, OnlyTheLatestOpenIsAnswered) {
    std::vector<std::string> answered;
    session_->Open((*dir_ / "short.pdf").string(),
                   [&](const PdfError&) { answered.push_back("short"); });
    // Replaces the first request before any wait; the handler of the replaced one must stay
    // silent.
    session_->Open(Episode(), [&](const PdfError&) { answered.push_back("episode"); });
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_EQ(answered, std::vector<std::string>{"episode"});
    EXPECT_EQ(session_->PageCount(), 20);

    session_->Open((*dir_ / "short.pdf").string(),
                   [&](const PdfError&) { answered.push_back("closed"); });
    // Closing also withdraws a pending open, so the count of answers stays at one.
    session_->Close();
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_EQ(answered.size(), 1u);
    EXPECT_EQ(session_->GetState(), PdfSession::State::Closed);
    EXPECT_TRUE(RenderedPages().empty());
}

TEST_F(PdfSessionTest, PageTextIsReadOnAWorker) {
    ASSERT_FALSE(*OpenAndSettle(Episode()));
    std::optional<PdfResult<std::string>> text;
    session_->GetPageText(6, [&](const PdfResult<std::string>& t) { text = t; });
    EXPECT_FALSE(text);
    ASSERT_TRUE(tasks_.RunUntilIdle(10s));
    ASSERT_TRUE(text && text->Ok());
    EXPECT_NE(text->value.find(test::TestPdfHeading(6)), std::string::npos);

    session_->Close();
    // The earlier text was a success, so finding an error without a wait shows that the handler
    // ran inside the call.
    session_->GetPageText(0, [&](const PdfResult<std::string>& t) { text = t; });
    EXPECT_FALSE(text->Ok()) << "no document: answered at once with an error";
}

TEST_F(PdfSessionTest, DestroyingTheSessionWithWorkUnderWayIsSafe) {
    session_->Open(Episode(),
                   [](const PdfError&) { ADD_FAILURE() << "answered after destruction"; });
    // Destroyed before the open is answered; the wait that follows runs the remaining work, and
    // neither handler may fire.
    session_.reset();
    EXPECT_TRUE(tasks_.RunUntilIdle(10s));
    EXPECT_TRUE(ready_.empty());
}

}  // namespace
}  // namespace kavlo
