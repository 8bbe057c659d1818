#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/reading/ReadingRun.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/KeyboardNavigator.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"
#include "render/SceneRenderer.h"

namespace kavlo::test {

// The whole app as the desktop runs it, with keys, the pointer and drawings at 1x and 2x.
struct DesktopRun : ReadingRun {
    PointerInput pointer{*p.scene};

    using ReadingRun::ReadingRun;

    KeyboardNavigator& keyboard() const { return *app.keyboard; }
    HomeScreen& home() const { return *app.homeScreen; }

    // A key released, then one frame, as the window does.
    void Press(Key key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            p.scene->ReleaseKey(key);
            Frames(1);
        }
    }
    void Tap(SceneObject& object) {
        ASSERT_TRUE(object.activeInHierarchy()) << object.name();
        ASSERT_TRUE(pointer.Click(ui::CenterOf(object))) << "nothing took the tap";
        Frames(1);
    }

    static std::filesystem::path ScreenshotDir() {
        const char* dir = std::getenv("KAVLO_SCREENSHOT_DIR");
        std::filesystem::path path = dir && *dir ? dir : "screenshots";
        std::filesystem::create_directories(path);
        return path;
    }

    // The canvas of a window of another size: `size` points, laid out anew.
    void Resize(Vector2 size) {
        renderer->SetCanvasSize(size);
        Canvas::SetSize(*p.scene, size);
        Settle();
        Frames(2);
    }

    // Draws the scene at `scale` and writes it as <name>@<scale>x.png; PixelAt reads it.
    SceneRenderer& Draw(const std::string& name, float scale) {
        renderer->SetScale(scale);
        renderer->Invalidate();
        renderer->Render(*p.scene);
        renderer->WritePng(ScreenshotDir() /
                           (name + "@" + std::to_string(static_cast<int>(scale)) + "x.png"));
        return *renderer;
    }
    // The pixel of the last drawing at a canvas point from the top-left (y down).
    SceneRenderer::Rgba PixelAt(float x, float yDown) const {
        const float s = renderer->scale();
        return renderer->PixelAt(static_cast<int>(x * s), static_cast<int>(yDown * s));
    }
    // A world rectangle's top-left corner as a point from its canvas's top-left, y down.
    static Vector2 TopLeft(const SceneObject& object) {
        const Rect r = object.GetComponent<RectTransform>()->WorldRect();
        float height = Canvas::kReferenceHeight;
        for (const SceneObject* o = &object; o; o = o->parent())
            if (const auto* canvas = o->GetComponent<Canvas>()) height = canvas->height;
        return {r.x, height - r.yMax()};
    }

    // Made before the app starts: the scene's layout pass measures texts with its fonts.
    std::unique_ptr<SceneRenderer> renderer = MeasuringTextsOf(*p.scene);

    static std::unique_ptr<SceneRenderer> MeasuringTextsOf(Scene& scene) {
        auto made = std::make_unique<SceneRenderer>();
        made->MeasureTextsOf(scene);
        return made;
    }
};

inline bool Near(SceneRenderer::Rgba pixel, uint32_t rgb, int tolerance = 24) {
    const auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    return close(pixel.r, (rgb >> 16) & 0xFF) && close(pixel.g, (rgb >> 8) & 0xFF) &&
           close(pixel.b, rgb & 0xFF);
}

}  // namespace kavlo::test
