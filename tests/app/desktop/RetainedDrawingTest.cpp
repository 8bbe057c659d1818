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

// The retained buffer, brought up to date by redrawing only what changed, holds after every frame
// the pixels a whole drawing of that frame has: through the slider turning by itself, the home
// scrolled down and back, and a sideways list scrolled. Most of those drawings redraw a part, and
// the scrolls move the pixels they keep.
TEST(RetainedDrawing, EveryPartialDrawingEqualsAWholeDrawingOfTheSameFrame) {
    DesktopRun run;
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
    run.Start();

    SceneRenderer& kept = *run.renderer;
    kept.SetScale(2);
    SceneRenderer whole(SceneRenderer::Options{kept.canvasSize().x, kept.canvasSize().y, 2});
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
    for (int i = 0; i < 12; ++i) {
        home->ScrollBy({0, 37});
        frame(2);
    }
    for (int i = 0; i < 12; ++i) {
        home->ScrollBy({0, -37});
        frame(2);
    }
    for (int i = 0; i < 6; ++i) {
        sideways->ScrollBy({53, 0});
        frame(2);
    }
    frame(30);
    EXPECT_GT(drawings, 20);
    EXPECT_GT(partial, drawings / 2);
    EXPECT_GE(moves, 12);  // the scrolls moved the retained pixels
}

}  // namespace
}  // namespace kavlo
