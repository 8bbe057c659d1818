/*
 * Times how long SceneRenderer takes to draw UI scenes that are built in memory, from a full
 * phone-sized home screen down to an empty scene. The scene is built, loaded and laid out before
 * the timed loop, so those costs stay out of the figures. Most loops call Invalidate before
 * Render, because Render draws nothing when the scene has not changed; the idle benchmarks leave
 * Invalidate out to time just that case. The baselines take away the texts or the whole scene, so
 * the cost of a part can be read as a difference between two results. Each benchmark makes its own
 * renderer and scene.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/images/Texture.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "render/SceneRenderer.h"

namespace kavlo {
namespace {

constexpr int kSections = 10;
constexpr int kTilesPerSection = 20;  // 200 tiles

// Makes a 220 x 300 RGBA picture from arithmetic alone, so the benchmark reads no image files and
// each run gets the same pixels. Different seeds give different pictures.
std::shared_ptr<const Sprite> Cover(int seed) {
    std::vector<uint8_t> rgba(220 * 300 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // The cast keeps the low 8 bits, so red climbs by 28 from pixel to pixel and wraps: with
        // seed 0 the tenth pixel has i = 36 and red 252, and the next has 280 - 256 = 24.
        rgba[i] = static_cast<uint8_t>(i * 7 + seed * 40);
        // A row is 220 * 4 = 880 bytes, so i / 880 is the row number and green rises by one per
        // row.
        rgba[i + 1] = static_cast<uint8_t>(i / 880 + seed * 20);
        rgba[i + 2] = static_cast<uint8_t>(seed * 60);
        rgba[i + 3] = 255;
    }
    // The pixels are moved, not copied, so rgba must not be used after this line.
    auto texture = std::make_shared<Texture>(220, 300, std::move(rgba));
    auto sprite = std::make_shared<Sprite>();
    sprite->textureWidth = texture->Width();
    sprite->textureHeight = texture->Height();
    sprite->texture = texture;
    return sprite;
}

// A home screen: a header, a vertical scroll view of ten titled sections, each a horizontal
// scroll view of twenty tiles (a cover picture, a name and a view count), and a tab bar.
struct HomeScene {
    Scene scene;
    // Pointers to components that belong to the scene, in creation order: the title, then for each
    // section its name followed by a story and a views text per tile, then the three tabs. A
    // section adds 41 entries, so tile t of section s has its story at 2 + 41 * s + 2 * t. The
    // long-name benchmark relies on this order when it picks index 2.
    std::vector<Text*> texts;

    explicit HomeScene(bool withTexts = true) {
        auto& canvas = ui::CreateCanvas(scene, "Canvas");
        ui::CreateStretched(scene, "Background", &canvas).AddComponent<Image>().color =
            Color::FromHex(0xF4F1EC);
        auto& header = ui::CreateRectAt(scene, "Header", &canvas, 0, 0, 390, 90);
        header.AddComponent<Image>().color = Color::FromHex(0x2B2D42);
        auto& title =
            ui::CreateRectAt(scene, "Title", &header, 16, 40, 300, 40).AddComponent<Text>();
        title.text = "Kavlo";
        title.fontSize = 28;
        title.fontStyle = Text::Style::Bold;
        texts.push_back(&title);

        // The view fills the space between the header, which ends at 90, and the tab bar, which
        // starts at 90 + 694 = 784.
        auto& view = ui::CreateRectAt(scene, "View", &canvas, 0, 90, 390, 694);
        view.AddComponent<RectMask2D>();
        auto& scroll = view.AddComponent<ScrollRect>();
        scroll.horizontal = false;
        auto& content = ui::CreateRect(scene, "Content", &view);
        auto& crt = ui::RectOf(content);
        // The content is anchored to the view's top edge across its full width, with its pivot at
        // the top, so it grows downwards as the fitter sets its height. Ten sections of 250 with
        // nine gaps of 12 need 2,608 points, far more than the 694 in view.
        crt.anchorMin = {0, 1};
        crt.anchorMax = {1, 1};
        crt.pivot = {0.5f, 1};
        crt.sizeDelta = {0, 0};
        auto& column = content.AddComponent<VerticalLayoutGroup>();
        column.spacing = 12;
        content.AddComponent<ContentSizeFitter>().verticalFit =
            ContentSizeFitter::FitMode::PreferredSize;
        scroll.content = &crt;

        std::vector<std::shared_ptr<const Sprite>> covers;
        for (int i = 0; i < 6; ++i) covers.push_back(Cover(i));
        for (int s = 0; s < kSections; ++s) {
            auto& section = ui::CreateRect(scene, "Section", &content);
            ui::RectOf(section).sizeDelta = {390, 250};
            auto& name =
                ui::CreateRectAt(scene, "Name", &section, 16, 0, 358, 30).AddComponent<Text>();
            name.text = "Section " + std::to_string(s + 1) + ": stories you may like";
            name.fontSize = 18;
            name.fontStyle = Text::Style::Bold;
            name.wrap = false;
            name.ellipsis = true;
            name.color = Color::FromHex(0x2B2D42);
            texts.push_back(&name);
            auto& row = ui::CreateRectAt(scene, "Row", &section, 0, 34, 390, 216);
            row.AddComponent<RectMask2D>();
            auto& rowScroll = row.AddComponent<ScrollRect>();
            rowScroll.vertical = false;
            auto& tiles = ui::CreateRect(scene, "Tiles", &row);
            auto& trt = ui::RectOf(tiles);
            // The same arrangement turned sideways: anchored to the row's left edge over its full
            // height, with the pivot at the left, so the fitted width grows to the right. Twenty
            // tiles of 110 with nineteen gaps of 10 take 2,390 points before padding, against a
            // row of 390.
            trt.anchorMin = {0, 0};
            trt.anchorMax = {0, 1};
            trt.pivot = {0, 0.5f};
            trt.sizeDelta = {0, 0};
            auto& line = tiles.AddComponent<HorizontalLayoutGroup>();
            line.spacing = 10;
            line.padding = {16, 16, 0, 0};
            tiles.AddComponent<ContentSizeFitter>().horizontalFit =
                ContentSizeFitter::FitMode::PreferredSize;
            rowScroll.content = &trt;
            for (int t = 0; t < kTilesPerSection; ++t) {
                auto& tile = ui::CreateRect(scene, "Tile", &tiles);
                ui::RectOf(tile).sizeDelta = {110, 210};
                auto& picture =
                    ui::CreateRectAt(scene, "Picture", &tile, 0, 0, 110, 150).AddComponent<Image>();
                // Six pictures serve 200 tiles, and each section starts one picture further on:
                // section 3, tile 4 gets (3 + 4) % 6 = 1.
                picture.sprite = covers[(s + t) % covers.size()];
                picture.cornerRadius = 8;
                auto& story =
                    ui::CreateRectAt(scene, "Story", &tile, 0, 154, 110, 36).AddComponent<Text>();
                // Numbers run from 1 to 200 across the sections, so no two stories share a text:
                // section 2, tile 5 is number 46.
                story.text = "The story number " + std::to_string(s * kTilesPerSection + t + 1);
                story.fontSize = 13;
                story.ellipsis = true;
                story.maxLines = 2;
                story.color = Color::FromHex(0x2B2D42);
                auto& views =
                    ui::CreateRectAt(scene, "Views", &tile, 0, 190, 110, 18).AddComponent<Text>();
                // Gives varied but repeatable counts from 1 to 90 before the point: section 2,
                // tile 3 has (74 + 39) % 90 + 1 = 24 and reads "24.3K views".
                views.text = std::to_string((s * 37 + t * 13) % 90 + 1) + "." +
                             std::to_string(t % 10) + "K views";
                views.fontSize = 11;
                views.color = Color::FromHex(0x8D99AE);
                texts.push_back(&story);
                texts.push_back(&views);
            }
        }
        auto& tabs = ui::CreateRectAt(scene, "Tabs", &canvas, 0, 784, 390, 60);
        tabs.AddComponent<Image>().color = Color::White();
        for (int i = 0; i < 3; ++i) {
            // The tabs start at 10, 140 and 270, and the last ends at 380, inside the 390-point
            // bar.
            auto& tab = ui::CreateRectAt(scene, "Tab", &tabs, 10 + i * 130.0f, 10, 110, 40)
                            .AddComponent<Text>();
            tab.text = i == 0 ? "Home" : i == 1 ? "Library" : "Profile";
            tab.fontSize = 14;
            tab.alignment = TextAnchor::MiddleCenter;
            tab.color = Color::FromHex(0x2B2D42);
            texts.push_back(&tab);
        }
        // The text objects are still created and only disabled, so the rest of the scene is the
        // same as with texts. This comes before the load and the layout below, which therefore
        // already find them disabled.
        if (!withTexts)
            for (auto* t : texts) t->SetEnabled(false);
        scene.Load();
        Canvas::ForceUpdateCanvases(scene);
    }
};

SceneRenderer::Options At2x() {
    SceneRenderer::Options o;
    o.scale = 2;
    return o;
}

// One frame of the home screen drawn at 2x, caches warm (the frames of a scrolling screen).
void BM_HomeScreenFrame2x(benchmark::State& state) {
    SceneRenderer renderer(At2x());
    HomeScene home;
    // This untimed frame fills the caches, so the loop measures redrawing only.
    renderer.Render(home.scene);
    for (auto _ : state) {
        // Without this, Render would find the scene unchanged and skip the drawing.
        renderer.Invalidate();
        renderer.Render(home.scene);
    }
    // Read after the loop, so gathering the figures is not timed.
    state.counters["drawn_items"] = static_cast<double>(renderer.stats().drawn);
    state.counters["items"] = static_cast<double>(renderer.stats().items);
}
BENCHMARK(BM_HomeScreenFrame2x)->Unit(benchmark::kMicrosecond);

// The home screen with one tile's story name 1 MB long (a hostile or broken catalogue). Shown
// texts are cut before they are laid out, so the frame costs about what the baseline above does.
void BM_HomeScreenFrameWithA1MBStoryName2x(benchmark::State& state) {
    SceneRenderer renderer(At2x());
    HomeScene home;
    const std::string name(1 << 20, 'n');
    // Index 2 is the story text of the first tile in the first section. It changes after HomeScene
    // has done its layout, so the canvases are updated again before the warming frame.
    home.texts.at(2)->text = name;
    Canvas::ForceUpdateCanvases(home.scene);
    renderer.Render(home.scene);
    // Argument 0 keeps the long name fixed; argument 1 changes it before each frame.
    const bool changing = state.range(0) != 0;
    size_t frame = 0;
    for (auto _ : state) {
        // Changing: the name differs every frame, so it is laid out anew each time.
        if (changing) {
            std::string next = name;
            // Moves a single 'm' through the first 64 characters: frame 1 puts it at index 1 and
            // frame 64 at index 0. Consecutive names always differ, though the same 64 names come
            // round again. The change stays near the start because a shown text is cut, and a
            // difference beyond the cut would not be seen. Copying the megabyte and updating the
            // canvases are part of the timed work here.
            next[++frame % 64] = 'm';
            home.texts.at(2)->text = std::move(next);
            Canvas::ForceUpdateCanvases(home.scene);
        }
        renderer.Invalidate();
        renderer.Render(home.scene);
    }
}
BENCHMARK(BM_HomeScreenFrameWithA1MBStoryName2x)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same frame with every cache empty (the first frame of a screen: texts laid out, covers
// converted).
void BM_HomeScreenFirstFrame2x(benchmark::State& state) {
    SceneRenderer renderer(At2x());
    HomeScene home;
    for (auto _ : state) {
        // Emptying the caches is inside the loop, so its own cost is counted too. No warming frame
        // is needed before the loop, as each pass starts from empty caches.
        renderer.ClearCaches();
        renderer.Render(home.scene);
    }
}
BENCHMARK(BM_HomeScreenFirstFrame2x)->Unit(benchmark::kMicrosecond);

// Baseline: the same rectangles and pictures without their texts.
void BM_BaselineHomeScreenWithoutTexts2x(benchmark::State& state) {
    SceneRenderer renderer(At2x());
    // Set against BM_HomeScreenFrame2x, the difference is what drawing the texts costs.
    HomeScene home(false);
    renderer.Render(home.scene);
    for (auto _ : state) {
        renderer.Invalidate();
        renderer.Render(home.scene);
    }
}
BENCHMARK(BM_BaselineHomeScreenWithoutTexts2x)->Unit(benchmark::kMicrosecond);

// Baseline: clearing the same 780 x 1688 buffer (an empty scene).
void BM_BaselineClearBuffer2x(benchmark::State& state) {
    SceneRenderer renderer(At2x());
    Scene empty;
    for (auto _ : state) {
        renderer.Invalidate();
        renderer.Render(empty);
    }
}
BENCHMARK(BM_BaselineClearBuffer2x)->Unit(benchmark::kMicrosecond);

// 200 tiles all on screen at once (a 10 x 20 grid of small tiles): every picture and text is
// drawn, nothing is clipped away. The worst case for one frame.
void BM_AllTilesVisibleFrame2x(benchmark::State& state) {
    SceneRenderer renderer(At2x());
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    ui::CreateStretched(scene, "Background", &canvas).AddComponent<Image>().color = Color::White();
    auto cover = Cover(1);
    for (int i = 0; i < 200; ++i) {
        // The integer division gives the row and the remainder the column: tile 37 is in row 3,
        // column 7, at left 273 and top 126. The last column ends at 389 and the last row at 839,
        // so the grid stays inside 390 x 844.
        const float left = (i % 10) * 39.0f, top = (i / 10) * 42.0f;
        auto& tile = ui::CreateRectAt(scene, "Tile", &canvas, left, top, 38, 41);
        auto& picture =
            ui::CreateRectAt(scene, "Picture", &tile, 0, 0, 38, 25).AddComponent<Image>();
        picture.sprite = cover;
        auto& name = ui::CreateRectAt(scene, "Name", &tile, 0, 25, 38, 9).AddComponent<Text>();
        name.text = "Story " + std::to_string(i + 1);
        name.fontSize = 7;
        name.ellipsis = true;
        name.color = Color::Black();
        auto& views = ui::CreateRectAt(scene, "Views", &tile, 0, 33, 38, 8).AddComponent<Text>();
        views.text = std::to_string(i * 7 % 100) + "K";
        views.fontSize = 6;
        views.color = Color::Black();
    }
    scene.Load();
    Canvas::ForceUpdateCanvases(scene);
    renderer.Render(scene);
    for (auto _ : state) {
        renderer.Invalidate();
        renderer.Render(scene);
    }
    state.counters["drawn_items"] = static_cast<double>(renderer.stats().drawn);
}
BENCHMARK(BM_AllTilesVisibleFrame2x)->Unit(benchmark::kMicrosecond);

// Idle: Render when nothing changed (the walk and the change check only).
void BM_IdleRender(benchmark::State& state) {
    SceneRenderer renderer(At2x());
    HomeScene home;
    // The first Render does draw. Done here, it leaves the loop with an unchanged scene; inside
    // the loop it would trip the check below.
    renderer.Render(home.scene);
    // Render returns true when it has drawn. That would make the timing meaningless as an idle
    // figure, so it is reported as an error.
    for (auto _ : state)
        if (renderer.Render(home.scene)) state.SkipWithError("redrew an unchanged scene");
}
BENCHMARK(BM_IdleRender)->Unit(benchmark::kMicrosecond);

// Idle: a whole frame of the window's loop where nothing changed (scene frame with its layout
// pass, then Render).
void BM_IdleFrame(benchmark::State& state) {
    SceneRenderer renderer(At2x());
    HomeScene home;
    // One frame and one drawing run before the loop, so work done only at the start is neither
    // timed nor taken for a change. The float divisor matters: 1 / 60 in integers would be a step
    // of 0.
    home.scene.Frame(1 / 60.0f);
    renderer.Render(home.scene);
    for (auto _ : state) {
        home.scene.Frame(1 / 60.0f);
        if (renderer.Render(home.scene)) state.SkipWithError("redrew an unchanged scene");
    }
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavlo

// Defines the program's main function, so it has to stay outside the namespaces.
BENCHMARK_MAIN();
