#pragma once

#include <chrono>

namespace kavlo {

class Scene;
class TaskSystem;

// Drives a scene without a window, on a manual clock: tests advance frames by a given duration
// and run until every background job and every posted completion is done. The scene is made the
// active one for each frame it drives, so that two scenes (two apps) can be driven in turn.
class HeadlessDriver {
  public:
    HeadlessDriver(Scene& scene, TaskSystem& tasks, float frameSeconds = 1.0f / 60.0f);

    void Frame() { Frames(1); }
    void Frames(int count);
    // Runs frames until `seconds` of unscaled time have passed.
    void Advance(float seconds);
    // Runs frames until the task system is idle after a frame (at most `timeout` of wall time).
    // Returns false on timeout.
    bool RunUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Runs frames for `seconds` of unscaled time as a window with no input does: each frame
    // when the scene next needs one (Scene::NextFrameIn, at least `frameSeconds` after the last),
    // with the time waited as its duration. Returns the number of frames run.
    static int AdvanceAsIdle(Scene& scene, double seconds, float frameSeconds = 1.0f / 60.0f);
    int AdvanceAsIdle(double seconds) { return AdvanceAsIdle(scene_, seconds, frameSeconds_); }

    float frameSeconds() const { return frameSeconds_; }

  private:
    void Step();
    Scene& scene_;
    TaskSystem& tasks_;
    float frameSeconds_;
};

}  // namespace kavlo
