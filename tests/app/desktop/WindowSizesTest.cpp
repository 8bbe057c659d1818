// The screens at the window sizes readers use, drawn to PNG files: the home with its pictures,
// a cover, the reading screen on each reading colour, the offline home and an episode error. In
// each, the controls outside the scrolling lists lie on the canvas and not over each other, and
// the reading controls not over the pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/desktop/DesktopRun.h"
#include "app/ui/ColorItem.h"
#include "app/ui/KeyboardNavigator.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/AutoScroll.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "render/CanvasViewport.h"

namespace kavlo {
namespace {

using test::DesktopRun;
using test::ReadingRun;

struct WindowSize {
    int width;
    int height;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
    // The canvas such a window shows, which it draws at 1x.
    Vector2 CanvasShown() const {
        const Vector2 canvas = CanvasViewport::CanvasFor(
            {Canvas::kReferenceWidth, Canvas::kReferenceHeight}, width, height);
        EXPECT_GE(CanvasViewport::Fit(canvas, width, height, width, height).scale, 1.0f);
        return canvas;
    }
};

const WindowSize kSizes[] = {{390, 844}, {1280, 800}, {1920, 1080}, {2560, 1080}};

DocumentMap QuietSettings() {
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

bool InsideAScrollView(const SceneObject& object) {
    for (const SceneObject* o = object.parent(); o; o = o->parent())
        if (auto* s = o->GetComponent<ScrollRect>(); s && s->IsOn()) return true;
    return false;
}

bool Overlap(const Rect& a, const Rect& b) {
    constexpr float kTouch = 0.5f;  // shared edges do not count
    return a.x + kTouch < b.xMax() && b.x + kTouch < a.xMax() && a.y + kTouch < b.yMax() &&
           b.y + kTouch < a.yMax();
}

// The controls of the top layer that do not scroll: on the canvas, none over another.
void ExpectControlsPlaced(DesktopRun& run, const std::string& what, Vector2 canvas) {
    SCOPED_TRACE(what);
    SceneObject* layer = run.keyboard().TopLayer();
    ASSERT_NE(layer, nullptr);
    std::vector<std::pair<SceneObject*, Rect>> fixed;
    for (SceneObject* control : KeyboardNavigator::Focusables(*layer)) {
        if (InsideAScrollView(*control)) continue;
        fixed.push_back({control, ui::RectOf(*control).WorldRect()});
    }
    ASSERT_FALSE(fixed.empty());
    for (size_t i = 0; i < fixed.size(); ++i) {
        const auto& [control, r] = fixed[i];
        EXPECT_TRUE(r.x >= -0.5f && r.xMax() <= canvas.x + 0.5f && r.y >= -0.5f &&
                    r.yMax() <= canvas.y + 0.5f)
            << control->name() << " lies off the canvas";
        for (size_t j = i + 1; j < fixed.size(); ++j)
            EXPECT_FALSE(Overlap(r, fixed[j].second))
                << control->name() << " and " << fixed[j].first->name() << " overlap";
    }
}

// The reading screen's controls stand beside the pages' view, never over it.
void ExpectNothingOverThePages(DesktopRun& run) {
    ReadingScreen& reading = run.reading();
    const Rect view = reading.pageArea->WorldRect();
    for (SceneObject* control : KeyboardNavigator::Focusables(reading.object())) {
        if (control->IsDescendantOf(*reading.colorPallete)) continue;
        EXPECT_FALSE(Overlap(ui::RectOf(*control).WorldRect(), view))
            << control->name() << " lies over the pages";
    }
}

// Waits until every slider picture of the home has arrived.
void WaitForSliderPictures(DesktopRun& run) {
    for (int i = 0; i < 500; ++i) {
        bool all = !run.home().sliderViewer->storyItems.empty();
        for (const auto& tile : run.home().sliderViewer->storyItems)
            all = all && tile->iconImage->sprite && tile->iconImage->sprite->texture;
        if (all) return;
        run.Frames(1);
        run.p.tasks.WaitForActivity(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the slider's pictures did not arrive";
}

TEST(WindowSizes, EveryScreenAtEachSizeWithItsControlsOnTheCanvasAndApart) {
    int gapsSeen = 0;  // gaps between pages in view on the last page
    for (const WindowSize& size : kSizes) {
        SCOPED_TRACE(size.Name());
        const Vector2 canvas = size.CanvasShown();
        const float width = canvas.x;
        DesktopRun run;
        run.catalogue.Settings(QuietSettings());
        std::vector<std::string> ids;
        for (int i = 1; i <= 8; ++i) {
            ids.push_back("s" + std::to_string(i));
            run.catalogue.Story(ids.back());
        }
        run.catalogue.Section("slider", Value(int64_t{0}), {"s1", "s2", "s3", "s4", "s5"});
        run.catalogue.Section("new", Value(int64_t{1}), ids);
        run.catalogue.Section("grid", Value(int64_t{2}), ids, Value("grid"));
        run.Start();
        run.Resize(canvas);
        run.p.driver->Advance(5.5f);  // the splash is gone, every tile in view has been seen
        run.Settle();
        WaitForSliderPictures(run);
        // The slider stops turning and comes to rest on a page.
        run.home().horizontalScroll->object().GetComponent<AutoScroll>()->SetEnabled(false);
        for (int i = 0; i < 600 && run.home().horizontalScroll->NextUpdateDue() != kNoFrameNeeded;
             ++i)
            run.Frames(1);
        const std::string name = size.Name();
        run.Draw("size-" + name + "-home", 1);
        ExpectControlsPlaced(run, "home", canvas);
        // The sections' tiles stand on one column grid: 16 points in, 124 points apart.
        int onTheGrid = 0;
        for (const auto& section : run.home().list) {
            const auto* viewer = section->GetComponent<StoryListViewer>();
            if (!viewer || viewer == run.home().sliderViewer.get()) continue;
            // From the content's edge: a list may be scrolled sideways.
            const float edge = ui::RectOf(*viewer->parentContent).WorldRect().x + 16;
            for (const auto& tile : viewer->storyItems) {
                if (!tile || !tile->object().activeInHierarchy()) continue;
                const float x = ui::RectOf(tile->object()).WorldRect().x - edge;
                EXPECT_NEAR(x - 124 * std::round(x / 124), 0, 0.5f)
                    << section->name() << " " << tile->StoryID;
                ++onTheGrid;
            }
        }
        EXPECT_GE(onTheGrid, 6);
        // The slider uses the width: as many pages side by side as fit at the phone's width,
        // their pictures from margin to margin, each page keeping its margins (32 points
        // between pictures).
        const auto& pages = run.home().sliderViewer->storyItems;
        // Five pages: the 2560-point canvas would fit six, the five share its width.
        const int shown = std::min(static_cast<int>(pages.size()),
                                   static_cast<int>(std::floor(width / Canvas::kReferenceWidth)));
        const Rect pager = ui::RectOf(run.home().horizontalScroll->object()).WorldRect();
        std::vector<Rect> inView;
        for (const auto& page : pages) {
            const Rect r = ui::RectOf(*page->iconImage->object().parent()).WorldRect();
            if (r.Intersect(pager).width > 0) inView.push_back(r);
        }
        std::sort(inView.begin(), inView.end(),
                  [](const Rect& a, const Rect& b) { return a.x < b.x; });
        ASSERT_EQ(static_cast<int>(inView.size()), shown) << "no other picture shows in part";
        EXPECT_NEAR(inView.front().x, 16, 0.5f);
        EXPECT_NEAR(inView.back().xMax(), width - 16, 0.5f);
        for (size_t i = 1; i < inView.size(); ++i)
            EXPECT_NEAR(inView[i].x - inView[i - 1].xMax(), 32, 0.5f);
        // Its pictures keep the page's round corners, cut to the page or not: the corner shows
        // the screen's background, as beside the page.
        for (const auto& page : pages) {
            const SceneObject& cover = *page->iconImage->object().parent();
            if (!cover.activeInHierarchy()) continue;
            const Vector2 at = DesktopRun::TopLeft(cover);
            if (at.x < 8 || at.x + 8 > width) continue;  // not wholly in view
            const auto beside = run.PixelAt(at.x - 4, at.y + 1);
            EXPECT_TRUE(test::Near(run.PixelAt(at.x + 1, at.y + 1),
                                   (beside.r << 16) | (beside.g << 8) | beside.b, 8))
                << page->StoryID;
        }

        // The cover with what it can show: genre, episodes, reading time and a description.
        DocumentMap described = ReadingRun::StoryMap("s1", 3);
        described.Set("genre", Value("Mystery"));
        described.Set("description", Value("Three friends, one summer and a house by the lake "
                                           "that keeps its secrets."));
        ValueList episodes = described.At("episodes").AsList();
        DocumentMap first = episodes[0].AsMap();
        first.Set("pages", Value(int64_t{10}));
        episodes[0] = Value(first);
        described.Set("episodes", Value(std::move(episodes)));
        run.cover().SetData(described);
        run.Settle();
        run.Frames(2);
        run.Draw("size-" + name + "-cover", 1);
        ExpectControlsPlaced(run, "cover", canvas);

        // An episode whose file is not there: the error, then the episode once it is.
        run.OpenRow(ReadingRun::StoryMap("s1", 3), 0);
        run.Frames(2);
        ASSERT_TRUE(run.reading().retryButton->activeSelf());
        run.Draw("size-" + name + "-episode-error", 1);
        ExpectControlsPlaced(run, "episode error", canvas);
        run.PutEpisodePdf(run.EpisodeFile("s1", 1), 3);
        run.Tap(*run.reading().retryButton);
        run.Settle();
        run.Frames(2);
        ASSERT_TRUE(run.reading().DocumentLoaded());
        for (ColorItem* swatch : run.reading().colorPallete->GetComponentsInChildren<ColorItem>()) {
            swatch->OnSelect();
            run.Settle();
            run.Frames(2);
            const std::string colour = swatch->object().name();
            run.Draw("size-" + name + "-reading-" + colour, 1);
            ExpectControlsPlaced(run, "reading " + colour, canvas);
            ExpectNothingOverThePages(run);
        }
        run.viewer().GoToPage(2);
        run.Frames(2);
        ASSERT_TRUE(run.reading().endControl->activeSelf());
        run.Draw("size-" + name + "-reading-last-page", 1);
        ExpectControlsPlaced(run, "last page", canvas);
        ExpectNothingOverThePages(run);
        // Under a reading colour the gap above the last page has the colour of its paper.
        ASSERT_TRUE(run.reading().colorOverlay->activeSelf());
        const Image* above = run.viewer().PageImage(1);
        const Image* last = run.viewer().PageImage(2);
        ASSERT_TRUE(above && last);
        const Vector2 lastTop = DesktopRun::TopLeft(last->object());
        // The gap's visible part, below the top bar.
        const float barBottom = canvas.y - run.reading().pageArea->WorldRect().yMax();
        const float gapTop =
            std::max(barBottom, DesktopRun::TopLeft(above->object()).y +
                                    ui::RectOf(above->object()).WorldRect().height);
        if (lastTop.y - gapTop >= 2) {  // in view at some sizes only
            ++gapsSeen;
            const auto paper = run.PixelAt(lastTop.x + 4, lastTop.y + 4);
            EXPECT_TRUE(test::Near(run.PixelAt(lastTop.x + 4, (gapTop + lastTop.y) / 2),
                                   (paper.r << 16) | (paper.g << 8) | paper.b, 8));
        }
    }
    EXPECT_GE(gapsSeen, 1);
}

TEST(WindowSizes, TheOfflineHomeAtEachSize) {
    for (const WindowSize& size : kSizes) {
        SCOPED_TRACE(size.Name());
        const Vector2 canvas = size.CanvasShown();
        DesktopRun run;
        run.p.services.documents = nullptr;  // no catalogue to reach
        run.Start();
        run.Resize(canvas);
        run.p.driver->Advance(5.5f);
        run.Settle();
        ASSERT_TRUE(run.home().offlineMessage->activeInHierarchy());
        run.Draw("size-" + size.Name() + "-offline", 1);
        ExpectControlsPlaced(run, "offline", canvas);
    }
}

}  // namespace
}  // namespace kavlo
