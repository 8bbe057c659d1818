/*
 * Steps a scene by a fixed frame length, so the scene's time follows from the number of frames and
 * not from how fast they run. The wall clock only paces RunInRealTime and bounds the waits for
 * background work or a file. Run maps each script command onto these stepping methods, and follows
 * pointer and key commands with one frame so that the scene takes the input up before the next
 * command.
 */
#include "render/HeadlessRunner.h"

#include <thread>

#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"
#include "render/SceneRenderer.h"

namespace kavlo {

// The scene and the renderer are held by reference, so both must outlive the runner.
HeadlessRunner::HeadlessRunner(Scene& scene, SceneRenderer& renderer, float frameSeconds)
    : scene_(scene), renderer_(renderer), frameSeconds_(frameSeconds), input_(scene) {}

void HeadlessRunner::Frames(int count) {
    for (int i = 0; i < count; ++i) scene_.Frame(frameSeconds_);
}

// Without a task system, or with an idle one, this is the same as Frames.
void HeadlessRunner::FramesKeepingUp(int count, std::chrono::milliseconds wait) {
    TaskSystem* tasks = scene_.tasks();
    for (int i = 0; i < count; ++i) {
        scene_.Frame(frameSeconds_);
        if (tasks && !tasks->Idle()) tasks->WaitForActivity(wait);
    }
}

void HeadlessRunner::Advance(float seconds) {
    // The half frame of slack rounds to the nearest whole frame despite float error: with frames
    // of 0.25 s, one second runs four, and 0.125 s or less runs none.
    for (float passed = 0; passed + frameSeconds_ * 0.5f < seconds; passed += frameSeconds_)
        scene_.Frame(frameSeconds_);
}

bool HeadlessRunner::RunUntilIdle(std::chrono::milliseconds timeout) {
    TaskSystem* tasks = scene_.tasks();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The frame comes before the check, so at least one runs even when nothing is queued or
        // the timeout is zero.
        scene_.Frame(frameSeconds_);
        if (!tasks || tasks->Idle()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The short wait keeps frames running while work is under way and lets the deadline be
        // checked again.
        tasks->WaitForActivity(std::chrono::milliseconds(20));
    }
}

bool HeadlessRunner::RunUntilSettled(std::chrono::milliseconds timeout) {
    TaskSystem* tasks = scene_.tasks();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        scene_.Frame(frameSeconds_);
        const bool idle = !tasks || tasks->Idle();
        // When only timed work is left, the loop runs frames without waiting: at 1/60 s a frame, a
        // delay of one second passes in about 60 frames, however little real time they take.
        if (idle && !scene_.TimedWorkPending()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Timed work comes with the frames' own clock; background work is waited for.
        if (!idle) tasks->WaitForActivity(std::chrono::milliseconds(20));
    }
}

void HeadlessRunner::RunInRealTime(std::chrono::duration<float> length) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(length);
    auto next = std::chrono::steady_clock::now();
    while (next < end) {
        scene_.Frame(frameSeconds_);
        // Due times advance from the start and not from the end of each frame, so a slow frame
        // shortens the following sleeps instead of shifting the schedule.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<float>(frameSeconds_));
        // The last sleep is cut at the end: 0.05 s with 0.02 s frames runs them at 0, 0.02 and
        // 0.04, then returns at 0.05.
        std::this_thread::sleep_until(std::min(next, end));
    }
}

Vector2 HeadlessRunner::World(float x, float yDown) const {
    return {x, renderer_.canvasSize().y - yDown};
}

// No scene frame runs here, so taking a picture does not advance the scene's time.
void HeadlessRunner::Screenshot(const std::filesystem::path& file) {
    renderer_.Render(scene_);
    renderer_.WritePng(file);
}

void HeadlessRunner::Run(const InputScript& script) {
    using Type = ScriptCommand::Type;
    for (const ScriptCommand& c : script.commands()) {
        switch (c.type) {
            case Type::Frames:
                Frames(c.count);
                break;
            // Passes scene time as fast as the frames run, whereas Pause below takes as much real
            // time as it is given.
            case Type::Wait:
                Advance(c.seconds);
                break;
            case Type::Pause:
                RunInRealTime(std::chrono::duration<float>(c.seconds));
                break;
            case Type::Until: {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(600);
                // Looked for before each frame, so a file that already exists costs none;
                // otherwise frames go on in real time between looks.
                while (!std::filesystem::exists(c.file)) {
                    if (std::chrono::steady_clock::now() >= end)
                        throw ScriptError(c.line, c.file + " did not appear within 600 seconds");
                    RunInRealTime(std::chrono::duration<float>(frameSeconds_));
                }
                break;
            }
            case Type::Idle:
                if (!RunUntilIdle())
                    throw ScriptError(c.line, "background work did not end within 30 seconds");
                break;
            case Type::Settle:
                if (!RunUntilSettled())
                    throw ScriptError(c.line, "the app did not settle within 30 seconds");
                break;
            case Type::Click: {
                const Vector2 at = World(c.x1, c.y1);
                // A click that hits nothing is logged and the script goes on; the frame after it
                // runs either way.
                if (!input_.pointer().Click(at))
                    Log::Info("Script line {0}: no control under {1} {2}", c.line, c.x1, c.y1);
                Frames(1);
                break;
            }
            case Type::Drag:
                input_.pointer().Drag(World(c.x1, c.y1), World(c.x2, c.y2), c.count);
                Frames(1);
                break;
            case Type::Wheel:
                if (!(c.sideways ? input_.pointer().WheelSideways(World(c.x1, c.y1), c.steps)
                                 : input_.pointer().Wheel(World(c.x1, c.y1), c.steps)))
                    Log::Info("Script line {0}: no scroll view under {1} {2}", c.line, c.x1, c.y1);
                Frames(1);
                break;
            case Type::Key:
                input_.KeyReleased(c.key);
                Frames(1);
                break;
            case Type::Screenshot:
                try {
                    Screenshot(c.file);
                } catch (const std::exception& e) {
                    // Rethrown with the command's line, so a failed write is reported like the
                    // other script errors.
                    throw ScriptError(c.line, e.what());
                }
                break;
        }
    }
}

}  // namespace kavlo
