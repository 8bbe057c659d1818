#include <benchmark/benchmark.h>

#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutGroup.h"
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

// A full layout pass over 1,000 tiles (image, two texts) in a grid in a scroll view.
void BM_LayoutPass1000TilesInAGrid(benchmark::State& state) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& view = ui::CreateRectAt(scene, "View", &canvas, 0, 0, 390, 844);
    auto& scroll = view.AddComponent<ScrollRect>();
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
    scroll.content = &crt;
    for (int i = 0; i < 1000; ++i) {
        auto& tile = ui::CreateRect(scene, "tile", &content);
        tile.AddComponent<Image>();
        auto& picture = ui::CreateRectAt(scene, "picture", &tile, 0, 0, 110, 150);
        picture.AddComponent<Image>();
        auto& name = ui::CreateRectAt(scene, "name", &tile, 0, 150, 110, 20);
        name.AddComponent<Text>().text = "A story of some length";
        auto& views = ui::CreateRectAt(scene, "views", &tile, 0, 170, 110, 20);
        views.AddComponent<Text>().text = "12.3K";
    }
    scene.Load();
    for (auto _ : state) Canvas::ForceUpdateCanvases(scene);
}
BENCHMARK(BM_LayoutPass1000TilesInAGrid)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
