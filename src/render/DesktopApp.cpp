#include "render/DesktopApp.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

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

// The longest frame time handed to the scene beyond what the loop meant to wait (after a stall,
// a suspended machine). A wait for a timer hands over the whole wait, so the timer is due.
constexpr float kMaxFrameSeconds = 0.25f;

// Milliseconds to wait for `until`, rounded up so the wait never ends before it; -1: no limit.
int WaitMilliseconds(Clock::time_point now, Clock::time_point until) {
    if (until == Clock::time_point::max()) return -1;
    if (until <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
}

double Median(std::vector<float> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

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
    wo.x11Class = options_.x11Class;
    wo.appId = options_.appId;
    wo.icon = options_.icon;
    wo.iconSize = options_.iconSize;
    window.Open(wo);

    InputRouter input(scene_);
    CanvasViewport viewport;
    // The canvas takes the window's size: the scene's canvases are laid out anew at it.
    const auto fitToWindow = [&] {
        viewport = window.Viewport();
        if (viewport.canvas != renderer.canvasSize()) {
            renderer.SetCanvasSize(viewport.canvas);
            Canvas::SetSize(scene_, viewport.canvas);
        }
        renderer.SetScale(viewport.scale);
    };
    fitToWindow();
    bool running = true;
    bool minimized = false;
    bool present = true;       // the window needs its picture again
    bool sizeChanged = false;  // not stored yet
    bool active = false;       // input arrived since the last frame
    bool woken = false;        // work was posted for the main thread
    bool closed = false;       // the loop ends for a Quit event

    auto handle = [&](const WindowEvent& e) {
        using Type = WindowEvent::Type;
        if (e.type == Type::WakeUp) {
            woken = true;
            return;
        }
        if (e.type == Type::Quit) {
            running = false;
            closed = true;
            return;
        }
        active = true;
        switch (e.type) {
            case Type::WakeUp:
            case Type::Quit:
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

    TaskSystem* tasks = scene_.tasks();
    if (tasks) tasks->SetMainWakeUp([] { Window::PostWakeUp(); });
    const auto frameTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1.0f, options_.frameRate)));
    const double pollSeconds = options_.pollMs > 0 ? options_.pollMs / 1000.0 : kNoFrameNeeded;
    auto last = Clock::now();
    auto lastStart = last - frameTime;
    auto nextFrame = last;  // the first frame at once; time_point::max(): on an event only
    double allowance = 0;   // seconds the loop meant to let pass before nextFrame
    std::vector<float> inputFrameSeconds;
    WindowEvent event;
    bool lastFrameTookInput = false;
    while (running) {
        window.SetTextInput(InputRouter::TextInputWanted());
        // A frame reads each key once: after a key, the events wait for the frame that takes it,
        // so that keys pressed in quick succession are each taken.
        while (running && !scene_.KeysPending() && window.Poll(event)) handle(event);
        if (!running) break;
        if (minimized) {
            // No frames while paused; the scene's time does not run on.
            if (window.Wait(event, -1)) handle(event);
            last = Clock::now();
            continue;
        }
        // Input and posted work are taken up by the next frame at the frame rate.
        if (active || woken) nextFrame = std::min(nextFrame, lastStart + frameTime);
        const auto now = Clock::now();
        if (now < nextFrame) {
            if (scene_.KeysPending())
                std::this_thread::sleep_until(nextFrame);
            else if (window.Wait(event, WaitMilliseconds(now, nextFrame)))
                handle(event);
            continue;
        }

        const auto start = now;
        const float dt = std::min(std::chrono::duration<float>(start - last).count(),
                                  static_cast<float>(allowance) + kMaxFrameSeconds);
        last = lastStart = start;
        const bool hadInput = active;
        active = woken = false;
        scene_.Frame(dt);
        ++stats_.frames;
        const bool drew = renderer.Render(scene_);
        if (drew) ++stats_.draws;
        if (hadInput && drew)
            inputFrameSeconds.push_back(std::chrono::duration<float>(Clock::now() - start).count());
        if (drew || present) {
            window.Present(renderer);
            present = false;
        }
        if (options_.frameLimit > 0 && stats_.frames >= static_cast<uint64_t>(options_.frameLimit))
            break;

        // One more frame after input or a changed picture: components that follow what the last
        // layout placed (a focus ring, the page at the view's centre) catch up in it. A run of
        // a given number of frames runs them back to back. Otherwise the scene says when it next
        // has work.
        lastFrameTookInput = hadInput;
        const bool next = hadInput || drew || options_.frameLimit > 0;
        const double in = next ? 0 : std::min(scene_.NextFrameIn(), pollSeconds);
        allowance = 0;
        if (in <= 0) {
            nextFrame = start + frameTime;
            continue;
        }
        ++stats_.idleWaits;
        if (sizeChanged) {
            sizes.Save(window.Size());
            sizeChanged = false;
        }
        if (in == kNoFrameNeeded) {
            nextFrame = Clock::time_point::max();
        } else {
            const auto wait = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(std::min(in, 24.0 * 3600)));
            nextFrame = std::max(start + frameTime, Clock::now() + wait);
            allowance = std::chrono::duration<double>(nextFrame - start).count();
        }
    }
    // Closed right after input: the frames that input would have had (the one that takes it,
    // the one in which what follows the layout catches up), so that what the reader did last
    // is what the app keeps.
    const float frameSeconds = std::chrono::duration<float>(frameTime).count();
    if (closed && !minimized && (active || lastFrameTookInput)) {
        if (active) scene_.Frame(frameSeconds);
        scene_.Frame(frameSeconds);
    }
    if (tasks) tasks->SetMainWakeUp(nullptr);
    stats_.inputFrames = inputFrameSeconds.size();
    stats_.inputFrameMedianSeconds = Median(inputFrameSeconds);
    if (minimized) scene_.SetPaused(false);
    if (!options_.stateDir.empty()) sizes.Save(window.Size());
    if (!options_.screenshot.empty()) {
        renderer.Render(scene_);
        renderer.WritePng(options_.screenshot);
    }
    Log::Info(
        "The window ran {0} frames and drew {1}; {2} frames that took up input and drew took "
        "{3:.2f} ms each (median)",
        stats_.frames, stats_.draws, stats_.inputFrames, stats_.inputFrameMedianSeconds * 1000);
}

}  // namespace kavlo
