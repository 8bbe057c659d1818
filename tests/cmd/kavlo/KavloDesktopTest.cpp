// Kavlo as a desktop program: a running headless app (its own process) that other processes
// reach: `kavlo open` with the app's own scheme, a second start, the store page on "Rate".
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/classes/UserLoader.h"
#include "app/util/Const.h"
#include "cmd/kavlo/CloseWindow.h"
#include "cmd/kavlo/KavloTestEnvironment.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/services/Platform.h"
#include "support/PngImage.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"
#include "support/XServer.h"

extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kPaper = 0xFAF7F2;

std::vector<std::string> Environment(const test::TempDir& dir,
                                     std::vector<std::string> extra = {}) {
    return test::KavloEnvironment(dir, std::move(extra));
}

// A program running beside the test; killed at the end if it is still running.
class Background {
  public:
    Background(std::vector<std::string> args, const std::vector<std::string>& environment,
               const fs::path& output) {
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code once it ends (at most `limit`), or -1.
    int Wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    bool Running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// Whether the PNG file at `file` is there and written whole (it ends with its IEND chunk).
bool WholePng(const fs::path& file) {
    static const std::string kEnd("IEND\xAE\x42\x60\x82", 8);
    const std::string bytes = fs::exists(file) ? test::ReadWholeFile(file) : "";
    return bytes.size() > kEnd.size() &&
           bytes.compare(bytes.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// Whether the PNG file `file` is written whole within `limit`.
bool AppearsWithin(const fs::path& file, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!WholePng(file)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct DemoApp {
    test::TempDir dir;
    fs::path data = dir / "data";
    DemoApp() {
        const auto demo = test::RunProgram({KAVLO_PUBLISH_BIN, "--data-dir", data.string(), "demo"},
                                           Environment(dir), dir.path());
        EXPECT_EQ(demo.exit, 0) << demo.err;
    }
    test::ProgramOutcome Kavlo(std::vector<std::string> args, std::vector<std::string> extra = {}) {
        args.insert(args.begin(), KAVLO_BIN);
        args.push_back("--data-dir");
        args.push_back(data.string());
        return test::RunProgram(args, Environment(dir, std::move(extra)), dir.path());
    }
    // The app, headless, running `script` (home.png is its cue that the home screen is up).
    std::unique_ptr<Background> Start(const std::string& script) {
        std::ofstream(dir / "script.txt") << script;
        return std::make_unique<Background>(
            std::vector<std::string>{KAVLO_BIN, "--data-dir", data.string(), "--headless",
                                     "--scale", "1", "--script", (dir / "script.txt").string()},
            Environment(dir), dir / "app.txt");
    }
    std::string AppOutput() const { return test::ReadWholeFile(dir / "app.txt"); }
};

// The home screen is up, links are handed in from other processes: one that leads nowhere
// shows the app's message (and `kavlo open` exits 1), a story link opens that story's cover in
// place of the home screen; a second start only brings the window forward, a second headless
// run does not even that.
TEST(KavloDesktop, LinksHandedToTheRunningAppOpenTheCoverOrSayTheyLeadNowhere) {
    DemoApp app;
    // The app runs in real time until the test has handed it every link (handed.txt).
    const auto handed = app.dir / "handed.txt";
    const auto running = app.Start(
        "frames 420\nscreenshot " + (app.dir / "home.png").string() + "\nuntil " + handed.string() +
        "\nframes 30\nidle\nframes 5\nscreenshot " + (app.dir / "linked.png").string() + "\n");
    ASSERT_TRUE(AppearsWithin(app.dir / "home.png", 60s)) << app.AppOutput();

    const auto nowhere = app.Kavlo({"open", "kavlo://link/AAAAAAAAAAAAAAAAAAAA"});
    EXPECT_EQ(nowhere.exit, 1) << nowhere.err;
    EXPECT_NE(nowhere.err.find("the link leads to no story"), std::string::npos) << nowhere.err;
    const auto story = app.Kavlo({"open", "kavlo://story/kittiwake"});
    EXPECT_EQ(story.exit, 0) << story.err;
    const auto second = app.Kavlo({});
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_NE(second.out.find("its window was brought forward"), std::string::npos) << second.out;
    // A headless run for the same folder would draw nothing of its own: refused.
    const auto headless =
        app.Kavlo({"--headless", "--frames", "1", "--screenshot", (app.dir / "x.png").string()});
    EXPECT_EQ(headless.exit, 1) << headless.err;
    EXPECT_FALSE(std::filesystem::exists(app.dir / "x.png"));

    std::ofstream(handed) << "done\n";
    ASSERT_EQ(running->Wait(60s), 0) << app.AppOutput();
    const std::string log = app.AppOutput();
    EXPECT_NE(log.find("Received dynamic link kavlo://story/kittiwake"), std::string::npos) << log;
    Png home(app.dir / "home.png"), linked(app.dir / "linked.png");
    ASSERT_TRUE(home.ok() && linked.ok());
    // The cover: its picture across the top, the first episode row (white) below it; not the
    // reading screen, which the pending-story rule would have opened.
    EXPECT_GT(linked.Ink(0, 130, 390, 210, kPaper), 390 * 80 * 9 / 10) << "the cover picture";
    EXPECT_EQ(linked.At(200, 493), 0xFFFFFFu) << "the first episode row";
    EXPECT_EQ(linked.At(200, 536), kPaper) << "between the first two rows";
    // The message near the bottom: the night panel with light text.
    constexpr uint32_t kNight = 0x1F1B16;
    EXPECT_EQ(linked.At(24, 714), kNight) << "the message panel";
    EXPECT_GT(linked.Ink(30, 694, 360, 734, kNight), 200) << "its text";
    EXPECT_NE(home.At(24, 714), kNight) << "no message before";
}

// The first window of process `pid` on `display` once it is mapped ("" when none comes).
std::string WindowOf(const std::string& display, pid_t pid) {
    const std::string command = "DISPLAY=" + display + " timeout 60 xdotool search --sync --pid " +
                                std::to_string(pid) + " 2>/dev/null";
    std::string out;
    if (FILE* in = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, in)) out.append(buffer, n);
        ::pclose(in);
    }
    return out.substr(0, out.find('\n'));
}

// The furthest page of an episode as the data folder's preference file holds it (-1: none).
using test::StoredPage;

bool StoredPageBecomes(const fs::path& data, int page, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (StoredPage(data, "kittiwake", "kittiwake-ep1") != page) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A reader reads to page 7 of 30 in a real window: a few seconds after a turn the page is
// stored (what a kill at that moment keeps), and closing the window stores the last turns.
TEST(KavloDesktop, ThePageReadIsStoredAfterTheTurnsAndWhenTheWindowCloses) {
    test::XServer x;
    if (x.display.empty()) {
        if (std::getenv("CI")) FAIL() << x.why << " (deps/debian-packages.txt lists xvfb)";
        GTEST_SKIP() << x.why;
    }
    DemoApp app;
    test::TestPdfOptions thirty;
    thirty.pages = 30;
    thirty.lines = 6;
    test::WriteTestPdf(app.data / "bucket" / "kavlo-catalogue.bucket.example" / "episodes" /
                           "kittiwake" / "ep1.pdf",
                       thirty);
    Background window({KAVLO_BIN, "--data-dir", app.data.string(), "open",
                       "kavlo://story/kittiwake?episode=kittiwake-ep1&page=3"},
                      Environment(app.dir, {"DISPLAY=" + x.display}), app.dir / "app.txt");
    const std::string id = WindowOf(x.display, window.pid());
    ASSERT_FALSE(id.empty()) << app.AppOutput();
    EXPECT_EQ(x.Ended(), "");
    const auto turn = [&](int times) {
        std::string keys = "DISPLAY=" + x.display + " xdotool windowfocus --sync " + id + " key";
        for (int i = 0; i < times; ++i) keys += " Next";
        ASSERT_EQ(std::system(keys.c_str()), 0);
    };
    // The page the link opened, then each turn, is stored once the reader stays a while. A key
    // that reaches the window before it takes keys is pressed again.
    ASSERT_TRUE(StoredPageBecomes(app.data, 2, 60s)) << app.AppOutput();
    for (int page = 3; page <= 4; ++page) {
        bool stored = false;
        for (int attempt = 0; attempt < 5 && !stored; ++attempt) {
            turn(1);
            stored = StoredPageBecomes(app.data, page, 10s);
        }
        ASSERT_TRUE(stored) << app.AppOutput();
    }
    turn(2);
    ASSERT_TRUE(test::CloseWindow(x.display, id));
    ASSERT_EQ(window.Wait(60s), 0) << app.AppOutput();
    EXPECT_EQ(StoredPage(app.data, "kittiwake", "kittiwake-ep1"), 6) << "page 7, zero-based";
}

}  // namespace
}  // namespace kavlo
