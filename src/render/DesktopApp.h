#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kavlo {

class Scene;
class SceneRenderer;

// The desktop app's frame loop: a window showing a built scene, input from the mouse, wheel
// and keys, and a loop that sleeps while nothing needs a frame.
//
// Each turn: the waiting window events reach the scene (clicks, drags and wheel through
// PointerInput in world points; Escape as the back key; the arrows, Page Up/Down, Home, End and
// space as keys; Ctrl+Q or closing the window quits); one scene frame with the time passed;
// the renderer draws if anything changed and the window shows it. Frames run at about 60 a
// second while input arrives, the picture changes or the scene has work every frame (an
// animation, a routine waiting a frame). Otherwise the loop sleeps in the wait for events until
// the scene's next timer (Scene::NextFrameIn: timed routines, delayed calls, components'
// timers), with no limit when there is none; posted completions of background work wake it at
// once (TaskSystem's wake-up). The frame after a wait for a timer gets the whole wait as its
// time, so the timer is due in it. Minimising pauses the scene (Scene::SetPaused) and stops the
// frames; restoring resumes it.
class DesktopApp {
  public:
    struct Options {
        std::filesystem::path stateDir;         // where the window's size is remembered (none: not)
        std::filesystem::path earlierStateDir;  // where an earlier build remembered it
        int frameLimit = 0;  // stop after this many frames, run at the frame rate (0: until closed)
        std::filesystem::path screenshot;  // written at the end, when set
        // A frame at least this often even when nothing needs one (0: none); the loop of a build
        // that polled while idle, for comparisons.
        int pollMs = 0;
        float frameRate = 60;
        // How the desktop knows the window (Window::Options).
        std::string x11Class;
        std::string appId;
        std::vector<uint32_t> icon;
        int iconSize = 0;
    };
    struct Stats {
        uint64_t frames = 0;
        uint64_t draws = 0;
        uint64_t idleWaits = 0;              // waits longer than a frame
        uint64_t inputFrames = 0;            // frames that took up input and drew
        double inputFrameMedianSeconds = 0;  // their scene frame and drawing, median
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
