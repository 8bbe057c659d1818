/*
 * Takes the program from its options to an exit code: folders and configuration first, then the
 * platform services, then one scene run in a window or headless. The script and the display are
 * checked before the services exist, so a start that cannot succeed ends early. Log file, sink,
 * runtime and scene are declared in the order they depend on each other and are torn down in
 * reverse. A configuration, script or runtime that cannot be set up gives 2, other failures 1.
 */
#include "cmd/kavlo/Launcher.h"

#include <iostream>
#include <memory>

#include "cmd/common/PlatformRuntime.h"
#include "cmd/kavlo/FirstRunDemo.h"
#include "cmd/kavlo/OpenCommand.h"
#include "platform/log/Log.h"
#include "platform/log/LogFile.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/scene/Scene.h"
#include "platform/services/Configuration.h"
#include "platform/services/LinuxAppServices.h"
#include "platform/tasks/TaskSystem.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ScrollRect.h"
#include "render/CanvasViewport.h"
#include "render/DesktopApp.h"
#include "render/HeadlessRunner.h"
#include "render/SceneRenderer.h"
#include "render/Window.h"
#include "typesetting/cairo/AppIconPainter.h"

namespace kavlo {

namespace {

// Brings the scene to the state both kinds of run start from. The canvas gets its size before the
// Load here, and the forced update lays it out before the first frame. A window's run passes the
// reference size and so skips SetSize; a builder that loaded the scene itself causes no second
// load.
void BuildAndLoad(Scene& scene, const SceneBuilder& build, Vector2 canvas) {
    scene.MakeActive();
    build(scene);
    if (canvas != Vector2{Canvas::kReferenceWidth, Canvas::kReferenceHeight})
        Canvas::SetSize(scene, canvas);
    if (!scene.loaded()) scene.Load();
    Canvas::ForceUpdateCanvases(scene);
}

}  // namespace

int Launch(const SceneBuilder& build, const LaunchOptions& options) {
    const DesktopFolders& folders = options.folders;
    std::error_code ec;
    std::filesystem::create_directories(folders.data, ec);
    if (ec) {
        std::cerr << "kavlo: cannot make the data folder " << folders.data << ": " << ec.message()
                  << "\n";
        return 1;
    }
    std::filesystem::path configFile = options.configFile;
    // Only the default file is tested for existence; a path named in the options goes straight to
    // FromFile. When neither is there, `config` keeps its defaults.
    if (configFile.empty() && std::filesystem::is_regular_file(folders.ConfigFile(), ec))
        configFile = folders.ConfigFile();
    Configuration config;
    if (!configFile.empty()) {
        try {
            config = Configuration::FromFile(configFile);
        } catch (const std::exception& e) {
            std::cerr << "kavlo: cannot read the configuration " << configFile << ": " << e.what()
                      << "\n";
            return 2;
        }
    }
    // Done before the runtime is made, so that the runtime starts with a demo catalogue already in
    // place. The result is not needed, as the start goes on either way.
    if (options.demoWhenEmpty) WriteDemoWhenEmpty(folders.data, config, configFile);
    std::optional<InputScript> script;
    if (!options.script.empty()) {
        try {
            script = InputScript::Load(options.script);
        } catch (const ScriptError& e) {
            std::cerr << "kavlo: " << options.script.string() << ": " << e.what() << "\n";
            return 2;
        }
    }
    if (!options.headless) {
        if (const std::string reason = Window::CheckDisplay(); !reason.empty()) {
            std::cerr << "kavlo: cannot open a window (" << reason << ").\n"
                      << "Run it without a window instead, for example:\n"
                      << "  kavlo --headless --frames 120 --screenshot kavlo.png\n"
                      << "  kavlo --headless --script input.txt --screenshot kavlo.png\n";
            return 1;
        }
    }

    // Every line also goes to the state folder's log file, for the length of the run.
    LogFile logFile(folders.LogFile());
    // Declared after `logFile` and so destroyed before it: the old sink is back by the time the
    // file goes, on the early returns too. The runtime is declared later still, so what it logs
    // while shutting down can still reach the file.
    struct SinkRestorer {
        Log::Sink previous;
        ~SinkRestorer() { Log::SetSink(std::move(previous)); }
    } restoreSink{Log::SetSink(nullptr)};
    Log::SetSink(logFile.TeeSink(restoreSink.previous));

    std::unique_ptr<PlatformRuntime> runtime;
    try {
        runtime = std::make_unique<PlatformRuntime>(folders, config);
    } catch (const std::exception& e) {
        std::cerr << "kavlo: " << e.what() << "\n";
        return 2;
    }
    runtime->Install();
    bool linkLeadsNowhere = false;
    // Has to come before the clean-up below: a start that finds another app on this folder returns
    // here, without touching temporary files that app may be using.
    if (auto code = ServeLinks(*runtime, options.link, options.linkOfOpenedFile, options.headless,
                               linkLeadsNowhere))
        return *code;
    runtime->RemoveStaleTemporaryFiles();
    TaskSystem& tasks = runtime->tasks();
    Log::Info("Kavlo data folder: {0}", folders.data.string());
    if (!configFile.empty()) Log::Info("Configuration: {0}", configFile.string());

    int code = 0;
    {
        // The scene goes before the services it may use while it is torn down.
        Scene scene;
        scene.SetTaskSystem(&tasks);
        scene.SetContext(runtime->Context());
        try {
            if (options.headless) {
                SceneRenderer::Options ro;
                ro.scale = options.scale;
                const Vector2 canvas = CanvasViewport::CanvasFor(
                    {ro.canvasWidth, ro.canvasHeight}, options.windowWidth, options.windowHeight);
                ro.canvasWidth = canvas.x;
                ro.canvasHeight = canvas.y;
                // Pages are rendered at the pixels the screenshot shows them with.
                PdfViewer::pixelsPerPoint = options.scale;
                SceneRenderer renderer(ro);
                // Comes before the build, since BuildAndLoad already lays out the canvases and the
                // texts need their measures by then.
                renderer.MeasureTextsOf(scene);
                BuildAndLoad(scene, build, canvas);
                HeadlessRunner runner(scene, renderer);
                // With no frame count given, 60 frames pass before the script starts. The
                // screenshot comes last and so shows the state the script left.
                runner.FramesKeepingUp(options.frames > 0 ? options.frames : 60);
                if (script) runner.Run(*script);
                if (!options.screenshot.empty()) runner.Screenshot(options.screenshot);
            } else {
                DesktopApp::Options wo;
                wo.stateDir = folders.FolderState();
                wo.earlierStateDir = folders.data;
                wo.frameLimit = options.frames;
                wo.screenshot = options.screenshot;
                wo.pollMs = options.idlePollMs;
                // As the desktop entry names the app (StartupWMClass and its file's name).
                wo.x11Class = "Kavlo";
                wo.appId = "zod.idorir.kavlo";
                wo.iconSize = 64;
                wo.icon = AppIconPainter::Pixels(wo.iconSize);
                DesktopApp desktop(scene, wo);
                BuildAndLoad(scene, build, {Canvas::kReferenceWidth, Canvas::kReferenceHeight});
                runtime->SetBringForward(
                    [](const std::string& activation) { Window::PostBringForward(activation); });
                runtime->app().SetClipboardWriter(&Window::SetClipboardText);
                desktop.Run();
                runtime->app().SetClipboardWriter(nullptr);
                runtime->SetBringForward(nullptr);
            }
            // Quitting (the window closed, the run's frames done) pauses the app for good, as a
            // phone does before it ends an app: what the components keep in memory, such as
            // the page being read, is stored.
            scene.SetPaused(true);
        } catch (const std::exception& e) {
            std::cerr << "kavlo: " << e.what() << "\n";
            code = 1;
        }
        // After the catch, so that work already begun gets its five seconds even when the run
        // failed, and inside the block, so that the scene still exists for tasks that refer to it.
        tasks.RunUntilIdle(std::chrono::seconds(5));
    }
    // As when the link is handed to a running app: the reader saw it lead nowhere.
    if (code == 0 && linkLeadsNowhere) code = 1;
    return code;
}

}  // namespace kavlo
