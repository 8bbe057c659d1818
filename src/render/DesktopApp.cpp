#include "render/DesktopApp.h"

#include <algorithm>
#include <chrono>

#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"
#include "platform/ui/Canvas.h"
#include "render/InputRouter.h"
#include "render/SceneRenderer.h"
#include "render/Window.h"
#include "render/WindowSizeStore.h"

namespace kavlo {

namespace {

using Clock = std::chrono::steady_clock;

// Frames that changed nothing before the loop starts waiting for input.
constexpr int kIdleAfterFrames = 3;
// The longest frame time handed to the scene (after a stall, a suspended machine).
constexpr float kMaxFrameSeconds = 0.25f;

}  // namespace

DesktopApp::DesktopApp(Scene& scene, Options options)
    : scene_(scene), options_(std::move(options)), renderer_(std::make_unique<SceneRenderer>()) {
    renderer_->MeasureTextsOf(scene_);
}

DesktopApp::~DesktopApp() = default;

void DesktopApp::Run() {
    WindowSizeStore sizes(options_.stateDir, options_.earlierStateDir);
    SceneRenderer& renderer = *renderer_;
    Window window;
    Window::Options wo;
    wo.size = options_.stateDir.empty() ? std::nullopt : sizes.Load();
    wo.canvasSize = renderer.canvasSize();
    window.Open(wo);

    InputRouter input(scene_);
    CanvasViewport viewport;
    // The canvas takes the window's shape: the scene's canvases are laid out anew at its width.
    const auto fitToWindow = [&] {
        viewport = window.Viewport();
        if (viewport.canvas.x != renderer.canvasSize().x) {
            renderer.SetCanvasWidth(viewport.canvas.x);
            Canvas::SetWidth(scene_, viewport.canvas.x);
        }
        renderer.SetScale(viewport.scale);
    };
    fitToWindow();
    bool running = true;
    bool minimized = false;
    bool present = true;       // the window needs its picture again
    bool sizeChanged = false;  // not stored yet
    bool active = false;       // input arrived this turn

    auto handle = [&](const WindowEvent& e) {
        using Type = WindowEvent::Type;
        active = true;
        switch (e.type) {
            case Type::Quit:
                running = false;
                break;
            case Type::PointerDown:
                input.PointerDown(viewport.WindowToWorld(e.position));
                break;
            case Type::PointerMove:
                input.PointerMove(viewport.WindowToWorld(e.position));
                break;
            case Type::PointerUp:
                input.PointerUp(viewport.WindowToWorld(e.position));
                break;
            case Type::PointerLost:
                input.Cancel();
                break;
            case Type::Wheel:
                input.Wheel(viewport.WindowToWorld(e.position), e.steps, e.sideways);
                break;
            case Type::KeyReleased:
                input.KeyReleased(e.key);
                break;
            case Type::Minimized:
                if (!minimized) {
                    minimized = true;
                    input.Cancel();
                    scene_.SetPaused(true);
                }
                break;
            case Type::Restored:
                if (minimized) {
                    minimized = false;
                    scene_.SetPaused(false);
                }
                present = true;
                break;
            case Type::Resized:
                fitToWindow();
                sizeChanged = true;
                present = true;
                break;
            case Type::Exposed:
                present = true;
                break;
            case Type::TextInput:
                input.TextInput(e.text);
                present = true;
                break;
            case Type::TextComposing:
                input.TextComposing(e.text);
                present = true;
                break;
            case Type::TextEdit:
                input.TextEdit(e.edit, e.shift);
                present = true;
                break;
            case Type::BringForward:
                window.Raise();
                present = true;
                break;
        }
    };

    const auto frameTime = std::chrono::duration<double>(1.0 / std::max(1.0f, options_.frameRate));
    int quietFrames = 0;
    auto last = Clock::now();
    WindowEvent event;
    while (running) {
        window.SetTextInput(InputRouter::TextInputWanted());
        while (running && window.Poll(event)) handle(event);
        if (!running) break;
        if (minimized) {
            // No frames while paused; the scene's time does not run on.
            if (window.Wait(event, 500)) handle(event);
            last = Clock::now();
            continue;
        }

        const auto start = Clock::now();
        const float dt =
            std::min(std::chrono::duration<float>(start - last).count(), kMaxFrameSeconds);
        last = start;
        scene_.Frame(dt);
        ++stats_.frames;
        const bool drew = renderer.Render(scene_);
        if (drew) ++stats_.draws;
        if (drew || present) {
            window.Present(renderer);
            present = false;
        }
        if (options_.frameLimit > 0 && stats_.frames >= static_cast<uint64_t>(options_.frameLimit))
            break;

        TaskSystem* tasks = scene_.tasks();
        const bool busy = drew || active || (tasks && !tasks->Idle());
        active = false;
        quietFrames = busy ? 0 : quietFrames + 1;
        int timeoutMs;
        if (quietFrames >= kIdleAfterFrames) {
            if (sizeChanged) {
                sizes.Save(window.Size());
                sizeChanged = false;
            }
            timeoutMs = options_.idleWaitMs;
            ++stats_.idleWaits;
        } else {
            const auto left = frameTime - (Clock::now() - start);
            timeoutMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        }
        if (timeoutMs > 0 && window.Wait(event, timeoutMs)) handle(event);
    }
    if (minimized) scene_.SetPaused(false);
    if (!options_.stateDir.empty()) sizes.Save(window.Size());
    if (!options_.screenshot.empty()) {
        renderer.Render(scene_);
        renderer.WritePng(options_.screenshot);
    }
    Log::Info("The window ran {0} frames and drew {1}", stats_.frames, stats_.draws);
}

}  // namespace kavlo
