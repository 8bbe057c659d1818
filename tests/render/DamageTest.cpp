#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "render/DamageFinder.h"
#include "render/SceneRenderer.h"

namespace kavlo {
namespace {

using Drawn = DamageFinder::Drawn;

const PixelRect kBounds{0, 0, 1000, 1000};

bool Covers(const std::vector<PixelRect>& damage, const PixelRect& r) {
    // Every pixel of r lies in some rectangle of the damage (checked on a coarse grid of r's
    // corners and middle, enough for the axis-aligned cases below).
    const int xs[] = {r.x, r.x + r.width / 2, r.xMax() - 1};
    const int ys[] = {r.y, r.y + r.height / 2, r.yMax() - 1};
    for (int x : xs)
        for (int y : ys) {
            bool in = false;
            for (const PixelRect& d : damage) in |= d.Overlaps({x, y, 1, 1});
            if (!in) return false;
        }
    return true;
}

long long Area(const std::vector<PixelRect>& damage) {
    long long area = 0;
    for (const PixelRect& r : damage) area += r.area();
    return area;
}

TEST(DamageFinder, DamagesTheOldAndNewPlacesOfWhatChangedAndNothingElse) {
    const Drawn back{1, {0, 0, 1000, 1000}};
    const Drawn a{2, {10, 10, 20, 20}}, b{3, {500, 500, 20, 20}}, c{4, {15, 15, 20, 20}};
    const Drawn aMoved{2, {700, 10, 20, 20}}, aRecoloured{9, {10, 10, 20, 20}};
    struct Case {
        const char* what;
        std::vector<Drawn> before, after;
        std::vector<PixelRect> covered;  // must lie in the damage
        long long most;                  // the damage's area is at most this
    };
    const std::vector<Case> cases = {
        {"nothing changed", {back, a, b}, {back, a, b}, {}, 0},
        {"recoloured", {back, a, b}, {back, aRecoloured, b}, {a.reach}, 400},
        {"moved", {back, a, b}, {back, aMoved, b}, {a.reach, aMoved.reach}, 800},
        {"gone", {back, a, b}, {back, b}, {a.reach}, 400},
        {"new", {back, b}, {back, a, b}, {a.reach}, 400},
        // c now lies below a: where they overlap, a shows instead of c.
        {"restacked", {back, a, c}, {back, c, a}, {{15, 15, 15, 15}}, 800},
        {"new background", {back, a}, {Drawn{7, back.reach}, a}, {back.reach}, 1000 * 1000},
        {"outside the buffer", {back, a}, {back, a, Drawn{8, {2000, 0, 50, 50}}}, {}, 0},
    };
    for (const Case& c : cases) {
        DamageFinder finder;
        const std::vector<PixelRect> damage = finder.Between(c.before, c.after, kBounds);
        for (const PixelRect& r : c.covered) EXPECT_TRUE(Covers(damage, r)) << c.what;
        EXPECT_LE(Area(damage), c.most) << c.what;
        EXPECT_EQ(damage.empty(), c.most == 0) << c.what;
    }
}

TEST(DamageFinder, ManyChangesBecomeAFewRectanglesHoldingThemAll) {
    std::vector<Drawn> before, after;
    for (int i = 0; i < 40; ++i) {
        before.push_back({static_cast<uint64_t>(i), {(i % 8) * 120, (i / 8) * 150, 30, 30}});
        after.push_back({static_cast<uint64_t>(100 + i), before.back().reach});
    }
    DamageFinder finder;
    const std::vector<PixelRect> damage = finder.Between(before, after, kBounds);
    EXPECT_LE(damage.size(), DamageFinder::kMaxRects);
    for (const Drawn& d : before) EXPECT_TRUE(Covers(damage, d.reach));
}

// A scene with one canvas, drawn at 2x, beside a renderer that draws it whole every time.
struct Scenes {
    Scene scene;
    SceneObject* canvas = &ui::CreateCanvas(scene, "Canvas");
    SceneRenderer kept{Options()};
    SceneRenderer whole{Options()};

    static SceneRenderer::Options Options() {
        SceneRenderer::Options o;
        o.scale = 2;
        return o;
    }
    Image& Box(float l, float t, float w, float h, Color color) {
        auto& image = ui::CreateRectAt(scene, "box", canvas, l, t, w, h).AddComponent<Image>();
        image.color = color;
        return image;
    }
    bool Draw() {
        if (!scene.loaded()) scene.Load();
        Canvas::ForceUpdateCanvases(scene);
        const bool drew = kept.Render(scene);
        whole.Invalidate();
        whole.Render(scene);
        return drew;
    }
    bool Same() const {
        for (int y = 0; y < kept.height(); ++y)
            if (std::memcmp(kept.data() + static_cast<size_t>(y) * kept.stride(),
                            whole.data() + static_cast<size_t>(y) * whole.stride(),
                            static_cast<size_t>(kept.width()) * 4) != 0)
                return false;
        return true;
    }
};

TEST(RetainedDrawing, RedrawsOnlyWhatChangedAndKeepsThePixelsOfAWholeDrawing) {
    Scenes s;
    s.Box(0, 0, 390, 844, {0.1f, 0.1f, 0.2f, 1});
    auto& square = s.Box(20, 20, 50, 50, {1, 0, 0, 1});
    square.cornerRadius = 8;
    auto& veil = s.Box(40, 40, 100, 100, {0, 1, 0, 0.5f});
    auto& label =
        ui::CreateRectAt(s.scene, "label", s.canvas, 20, 400, 300, 40).AddComponent<Text>();
    label.text = "Chapter one";
    label.fontSize = 24;
    label.fontStyle = Text::Style::Italic;
    ASSERT_TRUE(s.Draw());
    EXPECT_EQ(s.kept.stats().damagedPixels, static_cast<long long>(780) * 1688);
    EXPECT_FALSE(s.Draw());

    const long long small = 200 * 200 * 2;  // old and new place of the square at 2x, with room
    auto& rt = ui::RectOf(square.object());
    rt.anchoredPosition = rt.anchoredPosition + Vector2{30, -10};  // under the veil, partly
    ASSERT_TRUE(s.Draw());
    EXPECT_TRUE(s.Same());
    EXPECT_LE(s.kept.stats().damagedPixels, small);
    const uint64_t drawingsBefore = s.kept.drawings();

    veil.object().SetAsFirstSibling();  // now under the background: hidden
    ASSERT_TRUE(s.Draw());
    EXPECT_TRUE(s.Same());
    EXPECT_EQ(s.kept.drawings(), drawingsBefore + 1);

    label.text = "Chapter two, a longer title";
    ASSERT_TRUE(s.Draw());
    EXPECT_TRUE(s.Same());
    // The longer title wraps to a second line below its box: only those two lines are redrawn.
    EXPECT_LE(s.kept.stats().damagedPixels, 780 * 180);
    for (const PixelRect& r : s.kept.damage()) {
        EXPECT_GE(r.y, 780);
        EXPECT_LE(r.yMax(), 960);
    }
}

// A scroll by whole pixels moves the kept pixels of the view and draws only the strip it
// uncovered; one by a fraction of a pixel draws the view again. Both keep a whole drawing's pixels.
TEST(RetainedDrawing, AScrollMovesTheKeptPixelsAndDrawsWhatItUncovered) {
    Scenes s;
    s.Box(0, 0, 390, 844, {0.1f, 0.1f, 0.2f, 1});
    auto& view = ui::CreateRectAt(s.scene, "view", s.canvas, 0, 100, 390, 400);
    view.AddComponent<RectMask2D>();
    auto& scroll = view.AddComponent<ScrollRect>();
    auto& content = ui::CreateRect(s.scene, "content", &view);
    auto& crt = ui::RectOf(content);
    crt.anchorMin = {0, 1};
    crt.anchorMax = {1, 1};
    crt.pivot = {0.5f, 1};
    crt.sizeDelta = {0, 4000};
    scroll.content = &crt;
    for (int i = 0; i < 60; ++i) {
        auto& row = ui::CreateRectAt(s.scene, "row", &content, 10, i * 60.0f, 370, 50);
        auto& image = row.AddComponent<Image>();
        image.color = {0.2f + (i % 5) * 0.15f, 0.5f, 0.3f, 1};
        image.cornerRadius = 10;
        auto& label = ui::CreateRectAt(s.scene, "label", &row, 10, 5, 300, 40).AddComponent<Text>();
        label.text = "Row " + std::to_string(i);
        label.fontSize = 20;
    }
    s.Draw();
    const long long view2x = 780LL * 800;
    struct Step {
        float by;
        bool moves;
    };
    for (const Step step : {Step{30, true}, Step{-12.5f, true}, Step{0.3f, false}}) {
        scroll.ScrollBy({0, step.by});
        ASSERT_TRUE(s.Draw());
        EXPECT_TRUE(s.Same()) << step.by;
        if (step.moves) {
            EXPECT_GT(s.kept.stats().moved, view2x / 2) << step.by;
            // The uncovered strip and the rows cut at its edge, not the view.
            EXPECT_LT(s.kept.stats().damagedPixels, view2x / 3) << step.by;
        } else {
            EXPECT_EQ(s.kept.stats().moved, 0) << step.by;
        }
    }
}

}  // namespace
}  // namespace kavlo
