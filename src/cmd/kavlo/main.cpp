/*
 * Turns the command line into LaunchOptions, then either passes the request to a Kavlo already
 * running for the same data folder or launches one in this process. Parsing comes first and may
 * end the run; the data folder is settled next, because making a story from a file and finding a
 * running app both depend on it. A PDF or story folder becomes a link before the hand-off, so
 * files and links share one path from there. Launch runs when no earlier step has returned.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "app/scene/AppScene.h"
#include "cmd/common/CommandLine.h"
#include "cmd/common/DesktopFolders.h"
#include "cmd/kavlo/Launcher.h"
#include "cmd/kavlo/LocalStoryMaker.h"
#include "cmd/kavlo/OpenCommand.h"

int main(int argc, char** argv) {
    CLI::App cli{"Kavlo, a reader for serialized stories"};
    // The parser writes into these variables by reference, so they must outlive ParseCommandLine.
    // An option that is not given leaves its variable as it was.
    kavlo::LaunchOptions options;
    std::string dataDir;
    std::string configFile, screenshot, script;
    cli.add_option("--data-dir", dataDir,
                   "Data folder (preferences, downloads, catalogue; default "
                   "$XDG_DATA_HOME/kavlo or ~/.local/share/kavlo)");
    cli.add_option("--config", configFile,
                   "Configuration file (JSON; default $XDG_CONFIG_HOME/kavlo/config.json when "
                   "it exists)")
        ->check(CLI::ExistingFile);
    cli.add_flag("--demo-when-empty", options.demoWhenEmpty,
                 "Write the demo catalogue first when the data folder has none (the desktop "
                 "menu's entry)");
    // The returned option is kept so that --script, --scale and --window can name it in needs():
    // giving one of them without --headless is then a parse error.
    auto* headless = cli.add_flag("--headless", options.headless,
                                  "Run without a window, drawing into a buffer (tests, CI)");
    cli.add_option("--frames", options.frames,
                   "Headless: frames to run before the script (default 60, one second); "
                   "window: quit after this many frames")
        ->check(CLI::Range(0, 10'000'000));
    // For benchmarks: the idle loop of a build that ran frames while nothing needed them.
    cli.add_option("--idle-poll-ms", options.idlePollMs,
                   "Window: run a frame at least every N ms even when nothing needs one")
        ->check(CLI::Range(0, 60'000))
        ->group("");
    cli.add_option("--screenshot", screenshot, "Write the last drawing as a PNG file at the end");
    cli.add_option(
           "--script", script,
           "Headless: a file of scripted input (frames, wait, idle, pause, until FILE, click X Y, "
           "drag X1 Y1 X2 Y2, wheel X Y STEPS, key NAME, screenshot FILE; points from the "
           "canvas's top-left, y down)")
        ->check(CLI::ExistingFile)
        ->needs(headless);
    cli.add_option("--scale", options.scale, "Headless: pixels per canvas point (default 2)")
        ->check(CLI::Range(0.25, 8.0))
        ->needs(headless);
    std::string windowSize;
    cli.add_option("--window", windowSize,
                   "Headless: draw what a window of WIDTHxHEIGHT points shows (a canvas of that "
                   "size, at least the phone's width; default the phone's canvas)")
        ->check([](const std::string& text) -> std::string {
            int w = 0, h = 0;
            char x = 0, rest = 0;
            // The last %c catches trailing text, so exactly three conversions must succeed:
            // `1920x1080` gives 3 and passes, `1920x1080p` gives 4 and `1920x` gives 2, both
            // refused. The empty string returned below is how a CLI11 check accepts a value.
            if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' ||
                w <= 0 || h <= 0)
                return "expected WIDTHxHEIGHT, such as 1920x1080";
            return "";
        })
        ->needs(headless);
    // As a positional, FILE also receives words that are not subcommands: `kavlo opne` parses
    // without error with file set to "opne", and a check after parsing turns it away.
    std::string file;
    cli.add_option("FILE", file,
                   "A PDF file to read (its page is kept as an episode's) or a story folder to "
                   "preview, as `kavlo open` opens them");
    auto* open = cli.add_subcommand("open",
                                    "Open a link, a PDF file or a story folder: hand it to the "
                                    "Kavlo running for the data folder, or start Kavlo with it");
    open->add_option("URL", options.link,
                     "kavlo://story/ID, kavlo://link/CODE, a share link or a story link; a PDF "
                     "file, a story folder (story.json beside its chapters: its episodes typeset "
                     "as a preview) or a file:// URL of one; none: start Kavlo or bring it "
                     "forward");
    // Lets options of the main command follow the subcommand, as in `kavlo open URL --data-dir
    // DIR`; without it `open` would not recognise them.
    open->fallthrough();
    cli.set_version_flag("--version", std::string("kavlo ") + KAVLO_VERSION);
    cli.footer(
        "Exit status: 0 when Kavlo ran and quit normally (or a link was handed to the Kavlo "
        "already running), 1 on a failure (no display for a window, no data folder, a link "
        "nothing could take), 2 on a usage error (bad options, an unreadable configuration or "
        "script).");
    // A value means the run ends here with that exit status. Past this point the option checks
    // above have passed.
    if (auto status = kavlo::ParseCommandLine(cli, argc, argv)) return *status;
    // A missing --data-dir is passed as no value, not as an empty path, so FromProcess can tell
    // that none was given.
    options.folders = kavlo::DesktopFolders::FromProcess(
        dataDir.empty() ? std::nullopt : std::optional<std::filesystem::path>(dataDir));
    if (!file.empty() && !options.link.empty()) {
        std::cerr << "kavlo: give FILE or `open URL`, not both\n";
        // The parser lets both through, since FILE belongs to the main command and URL to `open`.
        // It is a usage error, hence 2, and is caught before a story is made.
        return 2;
    }
    // A word that names nothing on the disk and looks like no file is a mistyped command.
    if (!file.empty() && !kavlo::LocalStoryMaker::LooksLikeAPath(file)) {
        std::cerr << "kavlo: unknown command " << file
                  << " (the commands: open; or a PDF file or a story folder)\n"
                  << "Run with --help for more information.\n";
        return 2;
    }
    // A file or folder becomes a story of this data folder's own, opened by its link.
    if (auto path = file.empty() ? kavlo::LocalStoryMaker::PathOf(options.link)
                                 : std::optional<std::filesystem::path>(file)) {
        try {
            // Overwrites what the user typed, so the code below need not know whether the request
            // came as FILE, as a path after `open` or as a link.
            options.link = kavlo::LocalStoryMaker(options.folders.data).Make(*path);
            options.linkOfOpenedFile = true;
        } catch (const kavlo::LocalStoryError& e) {
            std::cerr << "kavlo: " << e.what() << "\n";
            return 1;
        }
    }
    // With a Kavlo running for the data folder, this start (with or without a link) only brings
    // that one forward. A headless run never does (Launch refuses it then).
    if (options.headless) {
    } else if (options.link.empty()) {
        // False means no running app was brought forward, and control goes on to Launch.
        if (kavlo::BringRunningAppForward(options.folders.data)) {
            std::cout << "kavlo: Kavlo already runs for " << options.folders.data.string()
                      << "; its window was brought forward\n";
            return 0;
        }
    } else if (auto code = kavlo::HandLinkToRunningApp(options.folders.data, options.link)) {
        // The hand-off's own exit code is passed on. When it gives none, options.link stays set
        // and Launch receives it.
        return *code;
    }

    // The option's check has already proved the form, so the conversion count is not tested again.
    // Without --window both sizes keep their defaults.
    if (!windowSize.empty())
        std::sscanf(windowSize.c_str(), "%dx%d", &options.windowWidth, &options.windowHeight);
    options.configFile = configFile;
    options.screenshot = screenshot;
    options.script = script;
    return kavlo::Launch([](kavlo::Scene& scene) { kavlo::BuildAppScene(scene); }, options);
}
