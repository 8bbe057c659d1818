/*
 * Exercises a PdfViewer in a live scene against PDF files written for the test at hand. A test
 * builds a ViewerScene, sets the file path and activates the viewer's object, and that activation
 * is what starts loading. Rendering and loading go on while the driver runs, so results are read
 * after RunUntilIdle or a few Frames, except where a test checks that something happens at once.
 * The events the viewer raises are gathered in the fixture's counters and change list, and the
 * pages are examined through PageImage, which is null for a page that has no object.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/pdf/PdfEngine.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/UiFactory.h"
#include "support/AppPlatform.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {

// The listeners capture `this`, so a ViewerScene must stay where it was built; the tests keep it
// as a local and don't copy it.
struct ViewerScene {
    test::AppPlatform p;
    PdfEngine engine;
    PdfViewer* viewer = nullptr;
    SceneObject* object = nullptr;
    std::vector<std::tuple<int, int>> changes;
    int loaded = 0;
    int failed = 0;

    ViewerScene() {
        p.services.pdf = &engine;
        auto& canvas = ui::CreateCanvas(*p.scene, "Canvas");
        object = &ui::CreateRectAt(*p.scene, "viewer", &canvas, 0, 44, 390, 760);
        // Activation opens the document, so the object is inactive before the component is added
        // and stays so until Open has set filePath. This also leaves tests room to set the tint
        // first.
        object->SetActive(false);
        viewer = &object->AddComponent<PdfViewer>();
        viewer->onPageChanged.AddListener([this](PdfViewer*, int o, int n) {
            changes.push_back({o, n});
        });
        viewer->onDocumentLoaded.AddListener([this](PdfViewer*) { ++loaded; });
        viewer->onLoadFailed.AddListener([this](PdfViewer*) { ++failed; });
        p.scene->Load();
    }
    // A failed assertion in here returns from Open only; the calling test goes on with its own
    // checks.
    void Open(const std::filesystem::path& file) {
        viewer->filePath = file.string();
        object->SetActive(true);
        ASSERT_TRUE(p.driver->RunUntilIdle());
    }
    // Gives one flag per page, true when the page has an object and that object holds a sprite. A
    // page without an object and a page whose object is still blank both read as false.
    std::vector<bool> Shown() const {
        std::vector<bool> out;
        for (int i = 0; i < viewer->PageCount(); ++i) {
            const Image* page = viewer->PageImage(i);
            out.push_back(page && page->sprite != nullptr);
        }
        return out;
    }
};

TEST(PdfViewer, OpensOnActivationAndRendersTheFirstPagesAtTheViewsWidth) {
    ViewerScene s;
    const auto file = s.p.dir / "episode.pdf";
    test::WriteTestPdf(file, {.pages = 6});
    s.Open(file);
    EXPECT_EQ(s.loaded, 1);
    EXPECT_EQ(s.viewer->PageCount(), 6);
    EXPECT_EQ(s.viewer->CurrentPageIndex(), 0);
    ASSERT_NE(s.viewer->PageImage(0), nullptr);
    EXPECT_EQ(s.Shown(), (std::vector<bool>{true, true, true, false, false, false}))
        << "the current page and the two next are made; the previous does not exist";
    const auto& sprite = s.viewer->PageImage(0)->sprite;
    EXPECT_EQ(sprite->textureWidth, 780) << "390 points at 2 pixels a point";
    // Pages are fitted to the width, in the page's own proportions.
    const Rect page = ui::RectOf(s.viewer->PageImage(0)->object()).WorldRect();
    EXPECT_FLOAT_EQ(page.width, 390);
    EXPECT_NEAR(page.height, 390 * 595.28 / 419.53, 1.0);
}

TEST(PdfViewer, GoToPageRaisesThePageChangeAndRendersAroundIt) {
    ViewerScene s;
    const auto file = s.p.dir / "episode.pdf";
    test::WriteTestPdf(file, {.pages = 8});
    s.Open(file);
    s.viewer->GoToPage(5);
    EXPECT_EQ(s.changes, (std::vector<std::tuple<int, int>>{{0, 5}})) << "raised before it returns";
    // The page number changes inside GoToPage, but the pixels come later, so the driver has to run
    // before the sprites are checked.
    ASSERT_TRUE(s.p.driver->RunUntilIdle());
    // The previous, current and two next pages are made; the first pages gave their pixels back.
    EXPECT_EQ(s.Shown(), (std::vector<bool>{false, false, false, false, true, true, true, true}));
    // Scrolling also sets the current page, so a few more frames show that the view really stands
    // at page 5 and doesn't put another index back.
    s.p.driver->Frames(3);
    EXPECT_EQ(s.viewer->CurrentPageIndex(), 5) << "the page asked for is in view";
    // With 8 pages the last index is 7, and a request beyond it goes there instead of being
    // ignored.
    s.viewer->GoToPage(99);
    EXPECT_EQ(s.viewer->CurrentPageIndex(), 7) << "clamped";
}

TEST(PdfViewer, ScrollingMakesThePageAtTheMiddleOfTheViewCurrent) {
    ViewerScene s;
    const auto file = s.p.dir / "episode.pdf";
    test::WriteTestPdf(file, {.pages = 5});
    s.Open(file);
    PointerInput input(*s.p.scene);
    const Vector2 middle = ui::CenterOf(*s.object);
    // The view is 760 high, so its middle starts 380 below the top of page 0. After 600 of
    // scrolling it is 980 below, and page 1 covers roughly 553 to 1107, leaving aside any gap
    // between pages.
    input.Drag(middle, middle + Vector2{0, 600});  // one page and a bit upwards
    s.p.driver->Frames(2);
    ASSERT_FALSE(s.changes.empty());
    EXPECT_EQ(s.changes.back(), (std::tuple<int, int>{0, 1}));
    EXPECT_EQ(s.viewer->CurrentPageIndex(), 1);
}

TEST(PdfViewer, ALongEpisodeHasPageObjectsOnlyNearTheView) {
    ViewerScene s;
    const auto file = s.p.dir / "long.pdf";
    test::WriteTestPdf(file, {.pages = 400, .lines = 2});
    s.Open(file);
    // The view is taller than one page of about 553, so at least two pages are in sight and need
    // objects.
    const int atStart = s.viewer->PageObjectCount();
    EXPECT_GE(atStart, 2);
    EXPECT_LE(atStart, 6) << "a few page objects, not one per page";

    s.viewer->GoToPage(300);
    ASSERT_TRUE(s.p.driver->RunUntilIdle());
    s.p.driver->Frames(2);
    EXPECT_EQ(s.viewer->CurrentPageIndex(), 300);
    EXPECT_LE(s.viewer->PageObjectCount(), 6) << "the objects were used again, not added";
    // The object that showed page 0 has moved on, so the lookup gives null, not an image of some
    // other page.
    EXPECT_EQ(s.viewer->PageImage(0), nullptr);
    const Image* page = s.viewer->PageImage(300);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->sprite, nullptr);
    // Names count from one while indexes count from zero. An object used again for another page
    // has to take that page's name too.
    EXPECT_EQ(page->object().name(), "Page 301");
    // Page 300 is placed where the pages before it end: its top at the top of the view.
    const Rect view = ui::RectOf(*s.object).WorldRect();
    EXPECT_NEAR(ui::RectOf(page->object()).WorldRect().yMax(), view.yMax(), 0.5);
    // Goes over all 400 pages, so a sprite left behind far from the view would be counted. The
    // limit of 4 is the previous page, the current one and the next two: 299 to 302.
    int rendered = 0;
    for (int i = 0; i < s.viewer->PageCount(); ++i)
        if (s.viewer->PageImage(i) && s.viewer->PageImage(i)->sprite) ++rendered;
    EXPECT_LE(rendered, 4) << "the page and those rendered around it";

    // Dragging upwards by one page and a bit makes the next page current, found without a walk
    // over the pages before it.
    PointerInput input(*s.p.scene);
    const Vector2 middle = ui::CenterOf(*s.object);
    input.Drag(middle, middle + Vector2{0, 600});
    s.p.driver->Frames(2);
    EXPECT_EQ(s.viewer->CurrentPageIndex(), 301);
    ASSERT_TRUE(s.p.driver->RunUntilIdle());
    ASSERT_NE(s.viewer->PageImage(301), nullptr);
    EXPECT_NE(s.viewer->PageImage(301)->sprite, nullptr);
    EXPECT_LE(s.viewer->PageObjectCount(), 6);

    // Back to the first page: the objects follow.
    s.viewer->GoToPage(0);
    // Only frames are run here, without waiting for idle, so the checks ask whether the objects
    // exist and not whether they are rendered.
    s.p.driver->Frames(2);
    EXPECT_NE(s.viewer->PageImage(0), nullptr);
    EXPECT_EQ(s.viewer->PageImage(300), nullptr);
}

TEST(PdfViewer, TintMultipliesEveryPage) {
    ViewerScene s;
    const auto file = s.p.dir / "episode.pdf";
    test::WriteTestPdf(file, {.pages = 2});
    // Set while there are no pages yet: the viewer has to remember the tint and give it to pages
    // made later. The second call below covers pages that already exist.
    s.viewer->SetPageTint({0.8f, 0.7f, 0.6f, 1});
    s.Open(file);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(s.viewer->PageImage(i)->color, (Color{0.8f, 0.7f, 0.6f, 1}));
    s.viewer->SetPageTint(Color::White());
    EXPECT_EQ(s.viewer->PageImage(1)->color, Color::White());
}

TEST(PdfViewer, ABrokenFileLeavesTheViewerFailedWithAnErrorLine) {
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file at all
        bool create;
    };
    for (const Case& c : {Case{"missing", "", false}, Case{"empty", "", true},
                          Case{"not a PDF", "hello, reader", true},
                          Case{"truncated", "%PDF-1.5\n1 0 obj\n<< /Type /Catalog", true}}) {
        SCOPED_TRACE(c.name);
        // A new scene for each case starts the counters at zero and leaves no file from the case
        // before.
        ViewerScene s;
        const auto file = s.p.dir / "bad.pdf";
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before the viewer opens it.
        if (c.create) std::ofstream(file, std::ios::binary) << c.bytes;
        // Made after the scene, so only lines logged while opening are counted.
        LogRecorder log;
        s.Open(file);
        EXPECT_EQ(s.failed, 1);
        EXPECT_EQ(s.loaded, 0);
        EXPECT_TRUE(s.viewer->IsFailed());
        EXPECT_FALSE(s.viewer->LastError().message.empty());
        EXPECT_EQ(log.Count(LogLevel::Error), 1u);
        EXPECT_EQ(s.viewer->PageCount(), 0);
    }
}

TEST(PdfViewer, DeactivationClosesTheDocumentAndReactivationOpensItAgain) {
    ViewerScene s;
    const auto file = s.p.dir / "episode.pdf";
    test::WriteTestPdf(file, {.pages = 3});
    s.Open(file);
    s.object->SetActive(false);
    // The page count drops during deactivation itself, while the page objects are checked only
    // after one more frame.
    EXPECT_EQ(s.viewer->PageCount(), 0);
    s.p.driver->Frame();
    EXPECT_EQ(s.viewer->PageObjectCount(), 0);
    s.object->SetActive(true);
    ASSERT_TRUE(s.p.driver->RunUntilIdle());
    // The count runs on from the first opening, so 2 means that the document was loaded once more.
    EXPECT_EQ(s.loaded, 2);
    EXPECT_EQ(s.viewer->PageCount(), 3);
}

TEST(PdfViewer, PageTextCanBeRead) {
    ViewerScene s;
    const auto file = s.p.dir / "episode.pdf";
    test::WriteTestPdf(file, {.pages = 3});
    s.Open(file);
    std::string text;
    // The callback writes to a local by reference, so it has to run before the test ends;
    // RunUntilIdle sees to that. Index 2 is the third and last page.
    s.viewer->GetPageText(2, [&](const PdfResult<std::string>& r) { text = r.value; });
    ASSERT_TRUE(s.p.driver->RunUntilIdle());
    EXPECT_NE(text.find(test::TestPdfHeading(2)), std::string::npos);
}

}  // namespace
}  // namespace kavlo
