#include <benchmark/benchmark.h>

#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/LayoutPass.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

class Spinner : public ComponentBase<Spinner> {
  public:
    float angle = 0;
    void Update(float dt) override { angle += dt * 90; }
};

constexpr int kObjects = 5000;

// One frame with 5,000 active objects, each with a per-frame component.
void BM_FrameWith5000Components(benchmark::State& state) {
    Scene scene;
    auto& root = scene.CreateObject("root");
    for (int i = 0; i < kObjects; ++i) scene.CreateObject("o", &root).AddComponent<Spinner>();
    scene.Load();
    scene.Frame(1 / 60.0f);
    for (auto _ : state) scene.Frame(1 / 60.0f);
    state.counters["ns_per_component"] = benchmark::Counter(
        static_cast<double>(kObjects),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWith5000Components)->Unit(benchmark::kMicrosecond);

// Baseline: the same per-frame work called straight over the same components, no engine.
void BM_BaselineLoopOver5000Components(benchmark::State& state) {
    Scene scene;
    auto& root = scene.CreateObject("root");
    std::vector<Component*> all;
    for (int i = 0; i < kObjects; ++i)
        all.push_back(&scene.CreateObject("o", &root).AddComponent<Spinner>());
    for (auto _ : state) {
        for (auto* c : all) c->Update(1 / 60.0f);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_component"] = benchmark::Counter(
        static_cast<double>(kObjects),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BaselineLoopOver5000Components)->Unit(benchmark::kMicrosecond);

// 1,000 tiles (image, two texts) in a grid in a scroll view.
struct GridScene {
    Scene scene;
    SceneObject* canvas;
    ScrollRect* scroll;
    std::vector<Text*> names;

    GridScene() {
        canvas = &ui::CreateCanvas(scene, "Canvas");
        auto& view = ui::CreateRectAt(scene, "View", canvas, 0, 0, 390, 844);
        scroll = &view.AddComponent<ScrollRect>();
        auto& content = ui::CreateRect(scene, "content", &view);
        auto& crt = ui::RectOf(content);
        crt.anchorMin = {0, 1};
        crt.anchorMax = {1, 1};
        crt.pivot = {0.5f, 1};
        crt.sizeDelta = {0, 0};
        auto& grid = content.AddComponent<GridLayoutGroup>();
        grid.cellSize = {110, 190};
        grid.constraint = GridLayoutGroup::Constraint::FixedColumnCount;
        grid.constraintCount = 3;
        content.AddComponent<ContentSizeFitter>().verticalFit =
            ContentSizeFitter::FitMode::PreferredSize;
        scroll->content = &crt;
        for (int i = 0; i < 1000; ++i) {
            auto& tile = ui::CreateRect(scene, "tile", &content);
            tile.AddComponent<Image>();
            auto& picture = ui::CreateRectAt(scene, "picture", &tile, 0, 0, 110, 150);
            picture.AddComponent<Image>();
            auto& name = ui::CreateRectAt(scene, "name", &tile, 0, 150, 110, 20);
            names.push_back(&name.AddComponent<Text>());
            names.back()->text = "A story of some length";
            auto& views = ui::CreateRectAt(scene, "views", &tile, 0, 170, 110, 20);
            views.AddComponent<Text>().text = "12.3K";
        }
        scene.Load();
        Canvas::ForceUpdateCanvases(scene);
    }
};

// The whole layout of the 1,000 tiles (what every frame did before layout was incremental).
void BM_LayoutPass1000TilesInAGrid(benchmark::State& state) {
    GridScene grid;
    for (auto _ : state) LayoutPass::Run(*grid.canvas);
}
BENCHMARK(BM_LayoutPass1000TilesInAGrid)->Unit(benchmark::kMicrosecond);

// A frame's layout with nothing changed: nothing to do.
void BM_LayoutNothingChanged1000Tiles(benchmark::State& state) {
    GridScene grid;
    for (auto _ : state) Canvas::ForceUpdateCanvases(grid.scene);
}
BENCHMARK(BM_LayoutNothingChanged1000Tiles)->Unit(benchmark::kMicrosecond);

// One tile's name changed: that tile and the grid's placement, not the other tiles.
void BM_LayoutOneName1000Tiles(benchmark::State& state) {
    GridScene grid;
    size_t frame = 0;
    for (auto _ : state) {
        grid.names[500]->text = (++frame % 2) ? "Another story" : "A story of some length";
        Canvas::ForceUpdateCanvases(grid.scene);
    }
}
BENCHMARK(BM_LayoutOneName1000Tiles)->Unit(benchmark::kMicrosecond);

// A home-like screen: a vertical scroll view over sections, each a header text over a sideways
// scroll row of tiles (picture, name, views) that fits its width, all in fitted groups, as the
// app builds its home screen.
struct HomeLike {
    Scene scene;
    ScrollRect* scroll;

    HomeLike(int sections, int tilesPerSection) {
        using Fit = ContentSizeFitter::FitMode;
        auto& canvas = ui::CreateCanvas(scene, "Canvas");
        auto& view = ui::CreateRectAt(scene, "View", &canvas, 0, 0, 390, 784);
        scroll = &view.AddComponent<ScrollRect>();
        scroll->horizontal = false;
        auto& column = ui::CreateRect(scene, "Column", &view);
        auto& crt = ui::RectOf(column);
        crt.anchorMin = {0, 1};
        crt.anchorMax = {1, 1};
        crt.pivot = {0.5f, 1};
        crt.sizeDelta = {0, 0};
        auto& cg = column.AddComponent<VerticalLayoutGroup>();
        cg.childControlHeight = true;
        cg.spacing = 12;
        column.AddComponent<ContentSizeFitter>().verticalFit = Fit::PreferredSize;
        scroll->content = &crt;
        for (int s = 0; s < sections; ++s) {
            auto& section = ui::CreateRectAt(scene, "Section", &column, 0, 0, 390, 260);
            auto& sg = section.AddComponent<VerticalLayoutGroup>();
            sg.childControlHeight = true;
            section.AddComponent<ContentSizeFitter>().verticalFit = Fit::PreferredSize;
            ui::CreateRectAt(scene, "Header", &section, 0, 0, 390, 24).AddComponent<Text>().text =
                "Section " + std::to_string(s);
            auto& rowView = ui::CreateRectAt(scene, "RowView", &section, 0, 0, 390, 230);
            auto& rowScroll = rowView.AddComponent<ScrollRect>();
            rowScroll.vertical = false;
            auto& row = ui::CreateRect(scene, "Row", &rowView);
            auto& rrt = ui::RectOf(row);
            rrt.anchorMin = {0, 0};
            rrt.anchorMax = {0, 1};
            rrt.pivot = {0, 1};
            rrt.sizeDelta = {0, 0};
            auto& rg = row.AddComponent<HorizontalLayoutGroup>();
            rg.spacing = 10;
            row.AddComponent<ContentSizeFitter>().horizontalFit = Fit::PreferredSize;
            rowScroll.content = &rrt;
            for (int t = 0; t < tilesPerSection; ++t) {
                auto& tile = ui::CreateRectAt(scene, "Tile", &row, 0, 0, 110, 220);
                tile.AddComponent<Image>();
                ui::CreateRectAt(scene, "Picture", &tile, 0, 0, 110, 170).AddComponent<Image>();
                ui::CreateRectAt(scene, "Name", &tile, 0, 172, 110, 20).AddComponent<Text>().text =
                    "Story " + std::to_string(t);
                ui::CreateRectAt(scene, "Views", &tile, 0, 194, 110, 18).AddComponent<Text>().text =
                    "12.3K views";
            }
        }
        scene.Load();
        Canvas::ForceUpdateCanvases(scene);
    }
};

// A frame while the home screen scrolls (engine steps and layout; drawing is bench/render's):
// the demo's size (5 sections of 10 tiles) and 1,000 tiles (20 sections of 50). The layout of a
// scroll frame moves the content and does not visit the tiles, so the two should cost alike.
void BM_HomeScrollFrame(benchmark::State& state) {
    HomeLike home(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    home.scene.Frame(1 / 60.0f);  // the first frame's starts
    float step = 40;
    for (auto _ : state) {
        home.scroll->ScrollBy({0, step});
        if (home.scroll->normalizedPosition().y <= 0.05f) step = -40;
        if (home.scroll->normalizedPosition().y >= 0.95f) step = 40;
        home.scene.Frame(1 / 60.0f);
    }
    state.counters["tiles"] = static_cast<double>(state.range(0) * state.range(1));
}
BENCHMARK(BM_HomeScrollFrame)->Args({5, 10})->Args({20, 50})->Unit(benchmark::kMicrosecond);

// Baseline for the figures before incremental layout: a full layout of the same home screen,
// what each of its frames cost in layout alone.
void BM_HomeFullLayout(benchmark::State& state) {
    HomeLike home(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SceneObject& canvas = *home.scene.Find("Canvas");
    for (auto _ : state) LayoutPass::Run(canvas);
}
BENCHMARK(BM_HomeFullLayout)->Args({5, 10})->Args({20, 50})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
