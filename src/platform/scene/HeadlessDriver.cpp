/*
 * Runs a scene's frames by hand with a chosen duration instead of a display's clock. Frames,
 * Advance and RunUntilIdle share Step, which makes the scene active before each frame.
 */
#include "platform/scene/HeadlessDriver.h"

#include <algorithm>

#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

HeadlessDriver::HeadlessDriver(Scene& scene, TaskSystem& tasks, float frameSeconds)
    : scene_(scene), tasks_(tasks), frameSeconds_(frameSeconds) {
    scene_.SetTaskSystem(&tasks_);
}

void HeadlessDriver::Frames(int count) {
    for (int i = 0; i < count; ++i) Step();
}

void HeadlessDriver::Step() {
    scene_.MakeActive();
    scene_.Frame(frameSeconds_);
}

void HeadlessDriver::Advance(float seconds) {
    float passed = 0;
    // Half a frame of slack absorbs rounding in the sum: 1 second at 0.25 gives four frames,
    // stopping at 1.0.
    while (passed + frameSeconds_ * 0.5f < seconds) {
        Step();
        passed += frameSeconds_;
    }
}

int HeadlessDriver::AdvanceAsIdle(Scene& scene, double seconds, float frameSeconds) {
    int frames = 0;
    for (;;) {
        const double wait = std::max<double>(scene.NextFrameIn(), frameSeconds);
        // A wait beyond the time left, infinity included, ends the run without a shorter last
        // frame.
        if (wait > seconds) return frames;
        seconds -= wait;
        scene.Frame(static_cast<float>(wait));
        ++frames;
    }
}

bool HeadlessDriver::RunUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Step();
        // Checked after the frame, so at least one frame runs even with a zero timeout.
        if (tasks_.Idle()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        tasks_.WaitForActivity(std::chrono::milliseconds(20));
    }
}

}  // namespace kavlo
