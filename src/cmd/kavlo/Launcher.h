#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "cmd/common/DesktopFolders.h"

namespace kavlo {

class Scene;

// Builds the scene the program shows: creates its objects and components (as a scene file
// would). The launcher loads the scene afterwards unless the builder did.
using SceneBuilder = std::function<void(Scene&)>;

struct LaunchOptions {
    DesktopFolders folders;
    std::filesystem::path configFile;  // empty: folders.ConfigFile() when it exists, else the
                                       // build's defaults
    bool headless = false;
    int frames = 0;                    // headless: frames before the script (0: one second)
                                       // window: quit after this many frames (0: never)
    std::filesystem::path screenshot;  // written at the end when set
    std::filesystem::path script;      // headless only
    float scale = 2;                   // headless drawing scale
    int windowWidth = 0;               // headless: the canvas of a window this size (points);
    int windowHeight = 0;              // 0: the phone-shaped canvas
    std::string link;                  // `kavlo open URL`: the link the app starts with
    bool linkOfOpenedFile = false;     // `link` leads to a story made from a file or folder
    bool demoWhenEmpty = false;        // write the demo catalogue into an empty data folder
    int idlePollMs = 0;                // window: a frame at least this often (0: only when needed)
};

// Starts the platform services the options name, builds the scene and runs it in a window or
// headless. Returns the process's exit code; problems are reported on standard error.
int Launch(const SceneBuilder& build, const LaunchOptions& options);

}  // namespace kavlo
