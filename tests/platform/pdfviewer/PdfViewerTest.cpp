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

struct ViewerScene {
    test::AppPlatform p;
    PdfEngine engine;
    PdfViewer* viewer = nullptr;
    SceneObject* object = nullptr;
    std::vector<std::tuple<int, int>> changes;
    int loaded = 0;
    int failed = 0;

    ViewerScene() {
        Platform().pdf = &engine;
        auto& canvas = ui::CreateCanvas(*p.scene, "Canvas");
        object = &ui::CreateRectAt(*p.scene, "viewer", &canvas, 0, 44, 390, 760);
        object->SetActive(false);
        viewer = &object->AddComponent<PdfViewer>();
        viewer->onPageChanged.AddListener([this](PdfViewer*, int o, int n) { changes.push_back({o, n}); });
        viewer->onDocumentLoaded.AddListener([this](PdfViewer*) { ++loaded; });
        viewer->onLoadFailed.AddListener([this](PdfViewer*) { ++failed; });
        p.scene->Load();
    }
    void Open(const std::filesystem::path& file) {
        viewer->filePath = file.string();
        object->SetActive(true);
        ASSERT_TRUE(p.driver->RunUntilIdle());
    }
    std::vector<bool> Shown() const {
        std::vector<bool> out;
        for (const auto& page : viewer->PageImages()) out.push_back(page && page->sprite != nullptr);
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
    ASSERT_EQ(s.viewer->PageImages().size(), 6u);
    EXPECT_EQ(s.Shown(), (std::vector<bool>{true, true, false, false, false, false}))
        << "the current page and the next are made; the previous does not exist";
    const auto& sprite = s.viewer->PageImages()[0]->sprite;
    EXPECT_EQ(sprite->textureWidth, 780) << "390 points at 2 pixels a point";
    // Pages are fitted to the width, in the page's own proportions.
    const Rect page = ui::RectOf(s.viewer->PageImages()[0]->object()).WorldRect();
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
    ASSERT_TRUE(s.p.driver->RunUntilIdle());
    // The previous, current and next pages are made; the first pages gave their pixels back.
    EXPECT_EQ(s.Shown(), (std::vector<bool>{false, false, false, false, true, true, true, false}));
    s.p.driver->Frames(3);
    EXPECT_EQ(s.viewer->CurrentPageIndex(), 5) << "the page asked for is in view";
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
    input.Drag(middle, middle + Vector2{0, 600});  // one page and a bit upwards
    s.p.driver->Frames(2);
    ASSERT_FALSE(s.changes.empty());
    EXPECT_EQ(s.changes.back(), (std::tuple<int, int>{0, 1}));
    EXPECT_EQ(s.viewer->CurrentPageIndex(), 1);
}

TEST(PdfViewer, TintMultipliesEveryPage) {
    ViewerScene s;
    const auto file = s.p.dir / "episode.pdf";
    test::WriteTestPdf(file, {.pages = 2});
    s.viewer->SetPageTint({0.8f, 0.7f, 0.6f, 1});
    s.Open(file);
    for (const auto& page : s.viewer->PageImages())
        EXPECT_EQ(page->color, (Color{0.8f, 0.7f, 0.6f, 1}));
    s.viewer->SetPageTint(Color::White());
    EXPECT_EQ(s.viewer->PageImages()[1]->color, Color::White());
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
        ViewerScene s;
        const auto file = s.p.dir / "bad.pdf";
        if (c.create) std::ofstream(file, std::ios::binary) << c.bytes;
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
    EXPECT_EQ(s.viewer->PageCount(), 0);
    s.p.driver->Frame();
    EXPECT_TRUE(s.viewer->PageImages().empty());
    s.object->SetActive(true);
    ASSERT_TRUE(s.p.driver->RunUntilIdle());
    EXPECT_EQ(s.loaded, 2);
    EXPECT_EQ(s.viewer->PageCount(), 3);
}

TEST(PdfViewer, PageTextCanBeRead) {
    ViewerScene s;
    const auto file = s.p.dir / "episode.pdf";
    test::WriteTestPdf(file, {.pages = 3});
    s.Open(file);
    std::string text;
    s.viewer->GetPageText(2, [&](const PdfResult<std::string>& r) { text = r.value; });
    ASSERT_TRUE(s.p.driver->RunUntilIdle());
    EXPECT_NE(text.find(test::TestPdfHeading(2)), std::string::npos);
}

}  // namespace
}  // namespace kavlo
