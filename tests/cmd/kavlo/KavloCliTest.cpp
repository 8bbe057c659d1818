#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/classes/ReadingStats.h"
#include "cmd/common/DesktopFolders.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "support/PngImage.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

struct Result {
    int code = -1;
    std::string output;
};

// Runs the program through the shell (paths are the test's own temporary folders).
Result RunKavlo(const std::string& environment, const std::string& arguments) {
    const bool publish = arguments.rfind("demo ", 0) == 0;
    const std::string command =
        environment + " '" + (publish ? KAVLO_PUBLISH_BIN : KAVLO_BIN) + "' " + arguments + " 2>&1";
    Result r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
    const int status = ::pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

const char* kNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The XDG folders of a test's own, so no run reads what another left.
std::string OwnFolders(const test::TempDir& dir) {
    return " XDG_STATE_HOME=" + Quote(dir / "state") + " XDG_CACHE_HOME=" + Quote(dir / "cache") +
           " XDG_CONFIG_HOME=" + Quote(dir / "config");
}

// The state folder (window size, log) of a run for `data` with OwnFolders(dir).
std::filesystem::path StateOf(const test::TempDir& dir, const std::filesystem::path& data) {
    const std::string state = (dir / "state").string();
    return DesktopFolders::Resolve(
               [&](const char* name) {
                   return std::string(name) == "XDG_STATE_HOME" ? state.c_str() : nullptr;
               },
               data, "/", "/")
        .FolderState();
}

constexpr uint32_t kBackground = 0x1F1B16;  // the splash

// The app's splash, shown while the app starts, at any scale: its background everywhere but the
// name and its line, which sit in the middle of the canvas (points 340..474 from the top).
void ExpectSplash(const Png& png) {
    ASSERT_TRUE(png.ok());
    const float s = png.width() / 390.0f;
    auto px = [s](float points) { return static_cast<int>(points * s); };
    EXPECT_EQ(png.At(px(10), px(10)), kBackground);
    EXPECT_GT(png.Ink(px(20), px(340), px(370), px(404), kBackground), 100);  // "Kavlo"
    EXPECT_GT(png.Ink(px(20), px(414), px(370), px(474), kBackground), 50);   // the line
    EXPECT_EQ(png.Ink(0, 0, png.width(), px(330), kBackground), 0);
    EXPECT_EQ(png.Ink(0, px(480), png.width(), png.height(), kBackground), 0);
}

// The home screen on the demo catalogue once the splash has gone: the top bar's name, the tiles of
// the first section where the layout puts them (16 points in, 112 wide, 12 apart) and the page's
// background between them.
TEST(KavloCli, HomeScreenAfterStartUpOnTheDemoCatalogue) {
    test::TempDir dir;
    const auto data = dir / "data";
    const Result demo = RunKavlo("", "demo --data-dir " + Quote(data));
    ASSERT_EQ(demo.code, 0) << demo.output;
    const auto shot = dir / "home.png";
    const Result r =
        RunKavlo(kNoDisplay, "--data-dir " + Quote(data) +
                                 " --headless --scale 1 --frames 420 --screenshot " + Quote(shot));
    ASSERT_EQ(r.code, 0) << r.output;
    Png png(shot);
    ASSERT_TRUE(png.ok());
    constexpr uint32_t kPaper = 0xFAF7F2;
    EXPECT_EQ(png.At(5, 5), kPaper);
    EXPECT_GT(png.Ink(16, 10, 100, 46, kPaper), 150) << "the name in the top bar";
    const int tile = (124 - 20) * (524 - 366);
    EXPECT_GT(png.Ink(20, 366, 124, 524, kPaper), tile * 9 / 10) << "first tile's cover";
    EXPECT_GT(png.Ink(144, 366, 248, 524, kPaper), tile * 9 / 10) << "second tile's cover";
    // The pictures themselves, not the grey of a picture still on its way: the frames of a
    // headless run come faster than the pictures are read and decoded.
    constexpr uint32_t kWaitingGrey = 0xC7C7CC;
    EXPECT_GT(png.Ink(20, 366, 124, 524, kWaitingGrey), tile * 9 / 10) << "first tile's picture";
    EXPECT_GT(png.Ink(144, 366, 248, 524, kWaitingGrey), tile * 9 / 10) << "second tile's picture";
    EXPECT_EQ(png.Ink(130, 366, 138, 524, kPaper), 0) << "the gap between the two tiles";
    EXPECT_GT(png.Ink(20, 70, 370, 260, kPaper), 300 * 150) << "the slider";
}

uint8_t Red(uint32_t c) { return (c >> 16) & 0xff; }
uint8_t Green(uint32_t c) { return (c >> 8) & 0xff; }
uint8_t Blue(uint32_t c) { return c & 0xff; }
// Pixels in a rectangle whose three channels are all at least `level` (light ink on dark pages).
int Light(const Png& png, int x0, int y0, int x1, int y1, int level) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = png.At(x, y);
            n += Red(c) >= level && Green(c) >= level && Blue(c) >= level;
        }
    return n;
}

// A reader's road through the window's input, scripted: a tap on a tile opens its cover, a tap
// on a row opens the episode, the palette's Night swatch darkens the pages, Escape goes back to
// the cover whose row now shows the progress; the wheel scrolls the home screen's list.
TEST(KavloCli, ScriptedReadingOnTheDemoCatalogue) {
    test::TempDir dir;
    const auto data = dir / "data";
    ASSERT_EQ(RunKavlo("", "demo --data-dir " + Quote(data)).code, 0);
    const auto script = dir / "road.txt";
    auto shot = [&](const char* name) { return (dir / name).string(); };
    std::ofstream(script) << "frames 420\n"
                          << "screenshot " << shot("home.png") << "\n"
                          << "wheel 195 600 -3\nframes 5\n"
                          << "screenshot " << shot("scrolled.png") << "\n"
                          << "wheel 195 600 3\nframes 5\n"
                          << "click 72 445\nframes 30\n"
                          << "screenshot " << shot("cover.png") << "\n"
                          << "click 195 500\nframes 30\nidle\nframes 10\n"
                          << "click 356 28\nframes 5\nclick 151 128\nframes 30\nidle\nframes 10\n"
                          << "screenshot " << shot("dark.png") << "\n"
                          << "key escape\nframes 30\n"
                          << "screenshot " << shot("back.png") << "\n";
    const Result r = RunKavlo(kNoDisplay, "--data-dir " + Quote(data) +
                                              " --headless --scale 1 --script " + Quote(script));
    ASSERT_EQ(r.code, 0) << r.output;
    constexpr uint32_t kPaper = 0xFAF7F2;

    Png home(dir / "home.png"), scrolled(dir / "scrolled.png");
    ASSERT_TRUE(home.ok() && scrolled.ok());
    // The first section's title line sits at 308..330 points; three wheel steps move it up.
    EXPECT_GT(home.Ink(16, 308, 240, 330, kPaper), 200);
    int differing = 0;
    for (int y = 300; y < 700; ++y)
        for (int x = 0; x < 390; ++x) differing += home.At(x, y) != scrolled.At(x, y);
    EXPECT_GT(differing, 20000) << "the wheel scrolled the list";

    Png cover(dir / "cover.png");
    ASSERT_TRUE(cover.ok());
    EXPECT_GT(cover.Ink(0, 60, 390, 210, kPaper), 390 * 150 * 9 / 10) << "the cover picture";
    // The first row lies at 363..423 points, below the story's two-line name.
    EXPECT_EQ(cover.At(200, 526), 0xFFFFFFu) << "the first episode row";
    EXPECT_GT(cover.Ink(32, 380, 140, 400, 0xFFFFFF), 100) << "its title";

    Png dark(dir / "dark.png");
    ASSERT_TRUE(dark.ok());
    const uint32_t page = dark.At(20, 100);
    EXPECT_LT(Red(page), 0x30);
    EXPECT_LT(Green(page), 0x30);
    EXPECT_LT(Blue(page), 0x30) << "the Night theme's background on the page";
    EXPECT_GT(Light(dark, 37, 250, 353, 540, 0xC0), 2000) << "the page's text, light on dark";
    EXPECT_GT(dark.Ink(0, 0, 390, 56, kPaper), 1000) << "the reading bar's controls";

    Png back(dir / "back.png");
    ASSERT_TRUE(back.ok());
    const uint32_t bar = back.At(60, 517);
    EXPECT_GT(Red(bar), 0xA0);
    EXPECT_LT(Green(bar), 0x70) << "the row's progress bar after reading";
    EXPECT_GT(back.Ink(0, 60, 390, 210, kPaper), 390 * 150 * 9 / 10) << "back on the cover";
}

// A scripted reading session: the statistics stored match the script. Time counts from the
// episode's pages shown until Back, except what lies more than three minutes after the reader's
// last act (the 200 s pause counts 180 s) and the time on the cover after Back; the three
// turns (forward, back, forward to the last page) count as three pages, and the episode read
// to its end as one episode finished.
TEST(KavloCli, AScriptedReadingSessionIsCountedInTheReadingStatistics) {
    test::TempDir dir;
    const auto data = dir / "data";
    ASSERT_EQ(RunKavlo("", "demo --data-dir " + Quote(data)).code, 0);
    const auto script = dir / "session.txt";
    std::ofstream(script) << "frames 420\nidle\n"
                          << "click 72 445\nframes 30\n"         // the first story's cover
                          << "click 195 500\nframes 30\nidle\n"  // its first episode
                          << "frames 10\n"                       // 10 frames: 1/6 s
                          << "wait 20\nkey right\nframes 6\n"
                          << "wait 30\nkey left\nframes 6\n"
                          << "wait 200\nkey end\nframes 6\n"
                          << "wait 5\nkey escape\nframes 30\nwait 40\n";
    const Result r = RunKavlo(kNoDisplay, "--data-dir " + Quote(data) +
                                              " --headless --scale 1 --script " + Quote(script));
    ASSERT_EQ(r.code, 0) << r.output;
    FilePreferenceStore prefs(data / "prefs.json");
    ASSERT_TRUE(prefs.HasKey(ReadingStats::PrefsKey));
    bool ok = false;
    const ReadingStats stats = ReadingStats::FromJson(prefs.GetString(ReadingStats::PrefsKey), &ok);
    ASSERT_TRUE(ok);
    const ReadingStats::Counts total = stats.Total();
    const double scripted = 10.0 / 60 + 20 + 0.1 + 30 + 180 + 0.1 + 5;
    EXPECT_NEAR(total.seconds, scripted, 1.0);
    EXPECT_EQ(total.pages, 3);
    EXPECT_EQ(total.episodesFinished, 1);
    EXPECT_EQ(total.storiesFinished, 0) << "one episode of four";
}

// A relative --data-dir, for the publishing tool and the app alike, is made absolute once: the
// pictures show and the episode downloads and opens.
TEST(KavloCli, ARelativeDataFolderReadsAnEpisodeAndShowsPictures) {
    test::TempDir dir;
    const std::string here = "cd " + Quote(dir.path()) + " && ";
    ASSERT_EQ(RunKavlo(here + "env", "demo --data-dir data").code, 0);
    const auto script = dir / "road.txt";
    std::ofstream(script)
        << "frames 420\nscreenshot " << (dir / "home.png").string()
        << "\nclick 72 445\nframes 30\nclick 195 473\nframes 30\nidle\nframes 10\n"
        << "screenshot " << (dir / "page.png").string() << "\n";
    const Result r = RunKavlo(here + kNoDisplay + OwnFolders(dir),
                              "--data-dir data --headless --scale 1 --script road.txt");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("Kavlo data folder: " + (dir / "data").string()), std::string::npos)
        << r.output;
    constexpr uint32_t kPaper = 0xFAF7F2;
    Png home(dir / "home.png"), page(dir / "page.png");
    ASSERT_TRUE(home.ok() && page.ok());
    const int tile = (124 - 20) * (524 - 366);
    EXPECT_GT(home.Ink(20, 366, 124, 524, kPaper), tile * 9 / 10) << "the first tile's picture";
    EXPECT_EQ(r.output.find("Opening the episode"), std::string::npos);
    // The page: white paper with dark text in its middle.
    EXPECT_EQ(page.At(20, 100), 0xFFFFFFu);
    EXPECT_GT(page.Ink(37, 250, 353, 540, 0xFFFFFF), 2000) << "the episode's text";
    EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "kavlo" / "pictures"));
}

// Run from the build tree, where the publishing tool stands in a folder of its own, the first
// run writes the demo catalogue.
TEST(KavloCli, DemoWhenEmptyFindsThePublishingToolOfTheBuildTree) {
    test::TempDir dir;
    const Result r =
        RunKavlo(std::string(kNoDisplay) + OwnFolders(dir),
                 "--demo-when-empty --headless --frames 1 --data-dir " + Quote(dir / "data"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.find("kavlo-publish was found neither"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "catalogue.sqlite")) << r.output;
}

TEST(KavloCli, HelpListsTheOptions) {
    const Result r = RunKavlo("", "--help");
    EXPECT_EQ(r.code, 0);
    for (const char* option : {"--data-dir", "--config", "--headless", "--frames", "--screenshot",
                               "--script", "--scale", "--window"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(KavloCli, HeadlessRunDrawsTheSplashIntoAPng) {
    test::TempDir dir;
    const auto shot = dir / "shot.png";
    const Result r = RunKavlo(kNoDisplay, "--data-dir " + Quote(dir / "data") +
                                              " --headless --frames 3 --screenshot " + Quote(shot));
    ASSERT_EQ(r.code, 0) << r.output;
    Png png(shot);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), 780);
    EXPECT_EQ(png.height(), 1688);
    ExpectSplash(png);

    // What a 1920 x 1080 window shows: a canvas of its size, the name in the middle of it.
    const auto wide = dir / "wide.png";
    const Result w = RunKavlo(kNoDisplay, "--data-dir " + Quote(dir / "data") +
                                              " --headless --scale 1 --frames 3 --window "
                                              "1920x1080 --screenshot " +
                                              Quote(wide));
    ASSERT_EQ(w.code, 0) << w.output;
    Png widePng(wide);
    ASSERT_TRUE(widePng.ok());
    EXPECT_EQ(widePng.width(), 1920);
    EXPECT_EQ(widePng.height(), 1080);
    // As on the phone's canvas (ExpectSplash), 118 points lower: (1080 - 844) / 2.
    EXPECT_GT(widePng.Ink(960 - 175, 458, 960 + 175, 522, kBackground), 100);
    EXPECT_EQ(widePng.Ink(0, 448, 960 - 200, 598, kBackground), 0);
    EXPECT_EQ(widePng.Ink(960 + 200, 448, 1920, 598, kBackground), 0);
    for (const char* bad : {"1920", "1920x", "0x100", "axb"}) {
        const Result refused = RunKavlo(
            kNoDisplay, "--data-dir " + Quote(dir / "data") + " --headless --window " + bad);
        EXPECT_EQ(refused.code, 2) << bad;
        EXPECT_NE(refused.output.find("WIDTHxHEIGHT"), std::string::npos) << refused.output;
    }
}

TEST(KavloCli, HeadlessScriptRunsAndBadScriptsAreRefused) {
    test::TempDir dir;
    const auto script = dir / "input.txt";
    std::ofstream(script) << "frames 2\nclick 195 422\nkey escape\nscreenshot "
                          << (dir / "mid.png").string() << "\nwheel 100 100 -1\n";
    Result r = RunKavlo(kNoDisplay, "--data-dir " + Quote(dir / "data") +
                                        " --headless --scale 1 --script " + Quote(script) +
                                        " --screenshot " + Quote(dir / "end.png"));
    ASSERT_EQ(r.code, 0) << r.output;
    for (const char* name : {"mid.png", "end.png"}) {
        Png png(dir / name);
        ASSERT_TRUE(png.ok()) << name;
        EXPECT_EQ(png.width(), 390);
        ExpectSplash(png);
    }

    std::ofstream(script) << "frames 2\njump 3\n";
    r = RunKavlo(kNoDisplay,
                 "--data-dir " + Quote(dir / "data") + " --headless --script " + Quote(script));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("line 2: unknown command \"jump\""), std::string::npos) << r.output;

    r = RunKavlo(kNoDisplay, "--data-dir " + Quote(dir / "data") + " --script " + Quote(script));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("--headless"), std::string::npos) << r.output;
}

TEST(KavloCli, ABadConfigurationFileIsReported) {
    test::TempDir dir;
    std::ofstream(dir / "config.json") << "{ not json";
    const Result r =
        RunKavlo(kNoDisplay, "--data-dir " + Quote(dir / "data") + " --config " +
                                 Quote(dir / "config.json") + " --headless --frames 1");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("cannot read the configuration"), std::string::npos) << r.output;
}

TEST(KavloCli, WithoutADisplayItSaysSoAndShowsTheHeadlessWay) {
    test::TempDir dir;
    const Result r = RunKavlo(kNoDisplay, "--data-dir " + Quote(dir / "data"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("no display"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("kavlo --headless --frames"), std::string::npos) << r.output;
}

// The window path through SDL's offscreen video driver: the same loop, window and drawing
// without a display server. The remembered size decides the drawing's size; a size that an
// earlier build left in the data folder is read while the state folder has none.
TEST(KavloCli, WindowRunsItsFramesAndRemembersItsSize) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    std::ofstream(dir / "data" / "window-size") << "300 650\n";
    const auto shot = dir / "window.png";
    const Result r =
        RunKavlo("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen" + OwnFolders(dir),
                 "--data-dir " + Quote(dir / "data") + " --frames 5 --screenshot " + Quote(shot));
    ASSERT_EQ(r.code, 0) << r.output;
    Png png(shot);
    ASSERT_TRUE(png.ok());
    // Narrower than the phone: the canvas of its shape at the phone's width fills it, no bars.
    EXPECT_EQ(png.width(), 300);
    EXPECT_EQ(png.height(), 650);
    ExpectSplash(png);
    std::ifstream size(StateOf(dir, dir / "data") / "window-size");
    int w = 0, h = 0;
    size >> w >> h;
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 650);
}

// The window on a real X server, when one can be started (xvfb-run; always under CI).
TEST(KavloCli, WindowOnAnXServer) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        if (std::getenv("CI"))
            FAIL() << "xvfb-run is missing (deps/debian-packages.txt lists xvfb)";
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    test::TempDir dir;
    const auto shot = dir / "x11.png";
    const Result r =
        RunKavlo("env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER" + OwnFolders(dir) +
                     " xvfb-run -a -s '-screen 0 1280x1024x24'",
                 "--data-dir " + Quote(dir / "data") + " --frames 5 --screenshot " + Quote(shot));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("The window opened on SDL's x11 video driver"), std::string::npos)
        << r.output;
    Png png(shot);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), 390);
    ExpectSplash(png);
    EXPECT_TRUE(std::filesystem::exists(StateOf(dir, dir / "data") / "window-size"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "window-size"));
    // The run's log lines are in the state folder's log file too.
    EXPECT_NE(
        test::ReadWholeFile(StateOf(dir, dir / "data") / "kavlo.log").find("Kavlo data folder"),
        std::string::npos);
}

}  // namespace
}  // namespace kavlo
