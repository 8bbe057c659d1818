#include <gtest/gtest.h>

#include <cstring>

#include "app/desktop/DesktopRun.h"
#include "app/ui/StoryListViewer.h"
#include "platform/ui/ScrollRect.h"

namespace kavlo {
namespace {

using test::DesktopRun;

// Rows that differ between two buffers of the same size (0: byte-identical).
int RowsApart(const SceneRenderer& a, const SceneRenderer& b) {
    int rows = 0;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.data() + static_cast<size_t>(y) * a.stride(),
                        b.data() + static_cast<size_t>(y) * b.stride(),
                        static_cast<size_t>(a.width()) * 4) != 0)
            ++rows;
    return rows;
}

void Catalogue(DesktopRun& run) {
    run.catalogue.Settings(DocumentMap{{"episode_unlockAd", Value(false)},
                                       {"showAdOnNovelStart", Value(false)},
                                       {"showAdOnBackFromReading", Value(false)}});
    std::vector<std::string> ids;
    for (int i = 1; i <= 10; ++i) {
        ids.push_back("s" + std::to_string(i));
        run.catalogue.Story(ids.back());
    }
    run.catalogue.Section("slider", Value(int64_t{0}), {"s1", "s2", "s3"});
    run.catalogue.Section("new", Value(int64_t{1}), ids);
    run.catalogue.Section("more", Value(int64_t{2}), ids);
    run.catalogue.Section("grid", Value(int64_t{3}), ids, Value("grid"));
}

// The retained buffer, brought up to date by redrawing only what changed, holds after every frame
// the pixels a whole drawing of that frame has: through the slider turning by itself, the home
// scrolled down and back, and a sideways list scrolled. Most of those drawings redraw a part, and
// the scrolls move the pixels they keep. At 2x with steps of whole points, and in a wide window at
// 2.56 pixels a point with steps of two pixels, as a drag makes them.
TEST(RetainedDrawing, EveryPartialDrawingEqualsAWholeDrawingOfTheSameFrame) {
    struct Case {
        float width, scale, step;
    };
    const float wideScale = 2160.0f / 844;
    for (const Case c : {Case{390, 2, 37}, Case{1500, wideScale, 2 / wideScale}}) {
        SCOPED_TRACE(c.width);
        DesktopRun run;
        Catalogue(run);
        run.Start();
        if (c.width != 390) run.Resize({c.width, 844});
        SceneRenderer& kept = *run.renderer;
        kept.SetScale(c.scale);
        SceneRenderer whole(
            SceneRenderer::Options{kept.canvasSize().x, kept.canvasSize().y, c.scale});
        auto* home = run.home().parentContent->GetComponentInParent<ScrollRect>();
        ASSERT_NE(home, nullptr);
        StoryListViewer& list = *run.home().list.at(0)->GetComponent<StoryListViewer>();
        auto* sideways = list.parentContent->GetComponentInParent<ScrollRect>();
        ASSERT_NE(sideways, nullptr);

        const long long all = static_cast<long long>(kept.width()) * kept.height();
        int drawings = 0, partial = 0, moves = 0;
        auto frame = [&](int n) {
            for (int i = 0; i < n; ++i) {
                run.Frames(1);
                if (!kept.Render(*run.p.scene)) continue;
                ++drawings;
                if (kept.stats().damagedPixels < all) ++partial;
                if (kept.stats().moved > 0) ++moves;
                whole.Invalidate();
                whole.Render(*run.p.scene);
                ASSERT_EQ(RowsApart(kept, whole), 0) << "drawing " << drawings;
            }
        };
        kept.Render(*run.p.scene);
        frame(60 * 4);  // the slider turns every 3 seconds
        for (float by : {c.step, -c.step}) {
            for (int i = 0; i < 12; ++i) {
                home->ScrollBy({0, by});
                frame(2);
            }
        }
        for (int i = 0; i < 6; ++i) {
            sideways->ScrollBy({53, 0});
            frame(2);
        }
        frame(30);
        EXPECT_GT(drawings, 20);
        EXPECT_GT(partial, drawings / 2);
        EXPECT_GE(moves, 12);  // the home's scrolls moved the retained pixels
    }
}

}  // namespace
}  // namespace kavlo
