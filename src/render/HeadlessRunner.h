#pragma once

#include <chrono>
#include <filesystem>

#include "render/InputRouter.h"
#include "render/InputScript.h"

namespace kavlo {

class Scene;
class SceneRenderer;

// Runs a scene without a window on a manual clock, with scripted input, drawing through the
// same renderer as the window (for tests, CI and screenshots).
class HeadlessRunner {
  public:
    HeadlessRunner(Scene& scene, SceneRenderer& renderer, float frameSeconds = 1.0f / 60.0f);

    void Frames(int count);
    // Frames as Frames does, each followed by a wait of at most `wait` while background work is
    // under way: work that a window's frames, coming in real time, would see finished between
    // two of them (a picture read from the disk) is finished here too, however fast these run.
    void FramesKeepingUp(int count, std::chrono::milliseconds wait = std::chrono::milliseconds(5));
    // Frames until `seconds` of time have passed.
    void Advance(float seconds);
    // Frames until the scene's task system has nothing queued or running (one frame without
    // one). Returns false when `timeout` of wall time passed first.
    // Frames of the runner's length, each when its time has come, for `length` of real time.
    void RunInRealTime(std::chrono::duration<float> length);
    bool RunUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Frames until background work is done and the scene has no routine or delayed call still
    // to run (Scene::TimedWorkPending), both after the same frame. Returns false when `timeout`
    // of wall time passed first.
    bool RunUntilSettled(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Runs every command in order. Throws ScriptError for a command that cannot be carried out
    // (a screenshot that cannot be written, background work that does not end).
    void Run(const InputScript& script);
    // Draws (when something changed) and writes the drawing as a PNG file.
    void Screenshot(const std::filesystem::path& file);

    // A canvas point from the top-left, y down, as a world point.
    Vector2 World(float x, float yDown) const;
    InputRouter& input() { return input_; }

  private:
    Scene& scene_;
    SceneRenderer& renderer_;
    float frameSeconds_;
    InputRouter input_;
};

}  // namespace kavlo
