#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/scene/Scene.h"

namespace kavlo {

// A scripted list of frames and input for headless runs, one command a line:
//
//   frames N                  run N frames
//   wait SECONDS              run frames until SECONDS of time have passed
//   idle                      run frames until background work is done (at most 30 s)
//   settle                    run frames until background work is done and nothing timed is
//                             still to come (the splash's fade, a delayed call; at most 30 s)
//   pause SECONDS             run frames at the window's pace for SECONDS of real time (other
//                             processes reach the app meanwhile: `kavlo open`, notifications)
//   until FILE                run frames at the window's pace until FILE exists (at most 600 s
//                             of real time): another process says when it has reached the app
//   click X Y                 press and release at a point
//   drag X1 Y1 X2 Y2 [STEPS]  drag from one point to another (in STEPS moves, default 10)
//   wheel X Y STEPS           turn the wheel over a point (positive: up)
//   hwheel X Y STEPS          turn the wheel sideways over a point (positive: to the left)
//   key NAME                  release a key: escape (or back), left, right, up, down, pageup,
//                             pagedown, space, home, end, tab, backtab (Shift+Tab), enter,
//                             f1 (or help, ?), zoomin, zoomout, zoomreset (Ctrl with +, -, 0)
//   screenshot FILE           write what is drawn now as a PNG file
//
// Points are canvas points from the top-left corner, y down (a 1x screenshot's pixels; halve
// the pixels of a 2x one). Every input command is followed by one frame, as in the window,
// where input reaches the scene before its next frame. Blank lines and text after '#' are
// ignored.
struct ScriptCommand {
    enum class Type {
        Frames,
        Wait,
        Idle,
        Settle,
        Pause,
        Until,
        Click,
        Drag,
        Wheel,
        Key,
        Screenshot
    };
    Type type = Type::Frames;
    int line = 0;
    int count = 0;      // frames; drag steps
    float seconds = 0;  // wait, pause
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float steps = 0;  // wheel
    bool sideways = false;
    Key key = Key::Escape;
    std::string file;  // screenshot, until
};

// A script that does not parse: the message names the line.
class ScriptError : public std::runtime_error {
  public:
    ScriptError(int line, const std::string& message);
    int line() const { return line_; }

  private:
    int line_;
};

class InputScript {
  public:
    static InputScript Parse(const std::string& text);
    // The longest script file read.
    static constexpr uintmax_t MaxBytes = 1u << 20;
    // Throws ScriptError (line 0) when the file cannot be read or is longer than MaxBytes.
    static InputScript Load(const std::filesystem::path& file);

    const std::vector<ScriptCommand>& commands() const { return commands_; }

  private:
    std::vector<ScriptCommand> commands_;
};

}  // namespace kavlo
