#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kavlo {

class Scene;
class SceneRenderer;

// The desktop app's frame loop: a window showing a built scene, input from the mouse, wheel
// and keys, and a loop that sleeps while nothing changes.
//
// Each turn: the waiting window events reach the scene (clicks, drags and wheel through
// PointerInput in world points; Escape as the back key; the arrows, Page Up/Down, Home, End and
// space as keys; Ctrl+Q or closing the window quits); one scene frame with the time passed;
// the renderer draws if anything changed and the window shows it. While frames keep changing
// the picture (or background work is pending) the loop runs at about 60 frames a second; once
// nothing changes it waits for input up to `idleWaitMs` between frames, so timed routines
// still run but an idle window costs next to nothing. Minimising pauses the scene
// (Scene::SetPaused) and stops the frames; restoring resumes it.
class DesktopApp {
  public:
    struct Options {
        std::filesystem::path stateDir;         // where the window's size is remembered (none: not)
        std::filesystem::path earlierStateDir;  // where an earlier build remembered it
        int frameLimit = 0;                     // stop after this many frames (0: until closed)
        std::filesystem::path screenshot;       // written at the end, when set
        int idleWaitMs = 100;
        float frameRate = 60;
    };
    struct Stats {
        uint64_t frames = 0;
        uint64_t draws = 0;
        uint64_t idleWaits = 0;
    };

    // Makes the renderer at once, so texts are measured with its fonts from the scene's first
    // layout pass on: make the app before building the scene.
    DesktopApp(Scene& scene, Options options);
    ~DesktopApp();

    // Opens the window and runs until it is closed. Throws std::runtime_error when the window
    // cannot be opened or the screenshot cannot be written.
    void Run();
    const Stats& stats() const { return stats_; }
    SceneRenderer& renderer() { return *renderer_; }

  private:
    Scene& scene_;
    Options options_;
    std::unique_ptr<SceneRenderer> renderer_;
    Stats stats_;
};

}  // namespace kavlo
