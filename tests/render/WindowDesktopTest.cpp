// The window on a real X server (Xvfb): the clipboard through the window system, the request
// from another thread to come forward, a wide window's canvas.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "ClipboardOwnerWatch.h"
#include "WindowPixels.h"
#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"
#include "render/DesktopApp.h"
#include "render/SceneRenderer.h"
#include "render/Window.h"
#include "render/WindowSizeStore.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace kavlo {
namespace {

struct DisplayFor {
    std::optional<std::string> before;
    explicit DisplayFor(const std::string& display) {
        if (const char* d = std::getenv("DISPLAY")) before = d;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayFor() { before ? setenv("DISPLAY", before->c_str(), 1) : unsetenv("DISPLAY"); }
};

// While a window is open: SDL runs its X11 driver, on the test's own X server, which still runs
// (else SDL may have fallen back to a driver without a window and the test shows nothing).
void ExpectTheWindowOn(test::XServer& x, const char* driver) {
    ASSERT_STREQ(driver, "x11") << "SDL is not drawing on the test's X server";
    const char* display = std::getenv("DISPLAY");
    ASSERT_EQ(display ? display : "", x.display);
    ASSERT_EQ(x.Ended(), "");
}

// Notes SDL's video driver once the app's window is open and its first frame runs.
class VideoDriverSeen : public ComponentBase<VideoDriverSeen> {
  public:
    const char* driver = nullptr;
    void Start() override { driver = SDL_GetCurrentVideoDriver(); }
};

TEST(WindowDesktop, TheClipboardGoesThroughTheWindowSystemAndOthersCanBringItForward) {
    if (std::system("command -v Xvfb >/dev/null && command -v xclip >/dev/null") != 0) {
        if (std::getenv("CI")) FAIL() << "Xvfb or xclip is missing (deps/debian-packages.txt)";
        GTEST_SKIP() << "Xvfb or xclip is not installed";
    }
    std::string why;
    EXPECT_FALSE(Window::SetClipboardText("x", why));
    EXPECT_EQ(why, "no window is open");

    test::XServer x;
    ASSERT_FALSE(x.display.empty()) << x.why;
    DisplayFor display(x.display);
    unsetenv("WAYLAND_DISPLAY");
    Window window;
    window.Open({});
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowOn(x, SDL_GetCurrentVideoDriver()));
    // The window is up and drawn, as it is long before a reader shares a link.
    WindowEvent event;
    const auto shownBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool exposed = false;
    while (!exposed && std::chrono::steady_clock::now() < shownBy)
        exposed = window.Wait(event, 100) && event.type == WindowEvent::Type::Exposed;
    ASSERT_TRUE(exposed) << "the window was never exposed";
    while (window.Poll(event)) {
    }
    test::ClipboardOwnerWatch owners(x.display);
    ASSERT_EQ(owners.why(), "");
    // Shell characters reach the clipboard as they stand.
    const std::string link = "https://kavlo.link.example/Ab12?story=a b&$(x)'\"";
    ASSERT_TRUE(Window::SetClipboardText(link, why)) << why;
    // The claim reached the server at once, with no further events pumped.
    ASSERT_TRUE(owners.WaitForNewOwner(std::chrono::seconds(10)))
        << "the X server never heard of the clipboard's new owner";
    // Another program pastes while the window answers its request for the selection.
    auto paste = std::async(std::launch::async, [] { return test::ReadClipboard(); });
    do window.Poll(event);
    while (paste.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
    EXPECT_EQ(paste.get(), link);

    // From another thread: a BringForward event wakes the window's loop.
    std::thread([] { Window::PostBringForward(); }).join();
    bool broughtForward = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!broughtForward && std::chrono::steady_clock::now() < end)
        if (window.Wait(event, 50)) broughtForward = event.type == WindowEvent::Type::BringForward;
    EXPECT_TRUE(broughtForward);
    window.Raise();
}

TEST(WindowDesktop, AWindowWiderThanThePhoneShowsACanvasOfItsSizeLaidOutAt1x) {
    if (std::system("command -v Xvfb >/dev/null") != 0) {
        if (std::getenv("CI")) FAIL() << "Xvfb is missing (deps/debian-packages.txt)";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::XServer x;
    ASSERT_FALSE(x.display.empty()) << x.why;
    DisplayFor display(x.display);
    unsetenv("WAYLAND_DISPLAY");
    test::TempDir state;
    WindowSizeStore(state.path()).Save({1280, 720});

    // A canvas with a strip pinned to its right edge.
    Scene scene;
    scene.MakeActive();
    DesktopApp::Options options;
    options.stateDir = state.path();
    options.frameLimit = 3;
    options.screenshot = state.path() / "wide.png";
    DesktopApp app(scene, options);
    SceneObject& canvas = ui::CreateCanvas(scene, "Canvas");
    ui::CreateStretched(scene, "Background", &canvas).AddComponent<Image>().color = Color::White();
    SceneObject& strip = ui::CreateRect(scene, "Strip", &canvas);
    RectTransform& rt = ui::RectOf(strip);
    rt.anchorMin = {1, 0};
    rt.anchorMax = {1, 1};
    rt.pivot = {1, 0.5f};
    rt.sizeDelta = {20, 0};
    rt.anchoredPosition = {0, 0};
    strip.AddComponent<Image>().color = Color::FromHex(0xFF0000);
    auto& seen = canvas.AddComponent<VideoDriverSeen>();
    scene.Load();
    app.Run();
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowOn(x, seen.driver));

    // The canvas took the window's size in points (the X server may settle the window's size a
    // little differently from the one asked for): drawn at 1x or more, without bars.
    SceneRenderer& renderer = app.renderer();
    const Vector2 size = renderer.canvasSize();
    EXPECT_GT(size.x, 1000);
    EXPECT_GT(size.y, 600);
    EXPECT_LT(size.y, 844);  // lower than the phone's: the canvas follows the window down
    EXPECT_FLOAT_EQ(ui::RectOf(canvas).rect().width, size.x);
    EXPECT_FLOAT_EQ(ui::RectOf(canvas).rect().height, size.y);
    EXPECT_GE(renderer.scale(), 1.0f);
    EXPECT_NEAR(size.x / size.y, static_cast<float>(renderer.width()) / renderer.height(), 0.01f);
    const int w = renderer.width(), h = renderer.height();
    // The strip along the window's right edge, the background left of it.
    EXPECT_EQ(renderer.PixelAt(w - 4, h / 2), (SceneRenderer::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(renderer.PixelAt(w - 40, h / 2), (SceneRenderer::Rgba{255, 255, 255, 255}));
}

// Reads what the X server shows in the app's window, a few frames after a square changed
// colour: the window must show the drawing whole, though only the square's pixels were sent.
class WindowPixelsReader : public ComponentBase<WindowPixelsReader> {
  public:
    Image* square = nullptr;
    const SceneRenderer* renderer = nullptr;
    int frame = 0;
    int checkedPixels = 0, differing = 0;
    long long lastDamage = 0;

    void Update(float) override {
        ++frame;
        if (frame == 3) square->color = Color::FromHex(0x0000FF);
        if (frame == 4) lastDamage = renderer->stats().damagedPixels;
        if (frame != 6) return;
        SDL_Window* window = SDL_GetKeyboardFocus();
        if (!window) window = SDL_GetWindowFromID(1);
        const int w = renderer->width();
        const std::vector<uint32_t> shown = test::WindowPixels(window, w, renderer->height());
        // A window of another size than the drawing shows bars: nothing to compare one to one.
        if (shown.size() == static_cast<size_t>(w) * renderer->height())
            for (size_t i = 0; i < shown.size(); ++i) {
                const SceneRenderer::Rgba p =
                    renderer->PixelAt(static_cast<int>(i % w), static_cast<int>(i / w));
                ++checkedPixels;
                if (shown[i] != static_cast<uint32_t>((p.r << 16) | (p.g << 8) | p.b)) ++differing;
            }
        Window::PostQuit();
    }
};

TEST(WindowDesktop, TheWindowShowsTheWholeDrawingWhenOnlyWhatChangedIsSent) {
    if (std::system("command -v Xvfb >/dev/null") != 0) {
        if (std::getenv("CI")) FAIL() << "Xvfb is missing (deps/debian-packages.txt)";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::XServer x;
    ASSERT_FALSE(x.display.empty()) << x.why;
    DisplayFor display(x.display);
    unsetenv("WAYLAND_DISPLAY");
    test::TempDir state;
    WindowSizeStore(state.path()).Save({390, 844});

    Scene scene;
    scene.MakeActive();
    DesktopApp::Options options;
    options.stateDir = state.path();
    options.frameLimit = 20;
    DesktopApp app(scene, options);
    SceneObject& canvas = ui::CreateCanvas(scene, "Canvas");
    ui::CreateStretched(scene, "Background", &canvas).AddComponent<Image>().color =
        Color::FromHex(0x204060);
    auto& square =
        ui::CreateRectAt(scene, "Square", &canvas, 40, 60, 100, 80).AddComponent<Image>();
    square.color = Color::FromHex(0xFF0000);
    auto& reader = canvas.AddComponent<WindowPixelsReader>();
    reader.square = &square;
    reader.renderer = &app.renderer();
    auto& seen = canvas.AddComponent<VideoDriverSeen>();
    scene.Load();
    app.Run();
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowOn(x, seen.driver));
    ASSERT_GT(reader.checkedPixels, 100000) << "the window's pixels were not read";
    EXPECT_EQ(reader.differing, 0);
    // The change was drawn (and sent) as the square's rectangle, not the window.
    const SceneRenderer& r = app.renderer();
    EXPECT_GT(reader.lastDamage, 0);
    EXPECT_LT(reader.lastDamage, static_cast<long long>(r.width()) * r.height() / 10);
    EXPECT_EQ(r.PixelAt(static_cast<int>(90 * r.scale()), static_cast<int>(100 * r.scale())),
              (SceneRenderer::Rgba{0, 0, 255, 255}));
}

// A timed routine, then background work whose completion ends the run; a delayed call ends it
// too, late, should the completion not wake the loop.
class TimedThenPosted : public ComponentBase<TimedThenPosted> {
  public:
    using Clock = std::chrono::steady_clock;
    TaskSystem* tasks = nullptr;
    Clock::time_point started, resumed, posted, ran;

    void Start() override {
        started = Clock::now();
        StartRoutine(Sequence());
        Invoke([] { Window::PostQuit(); }, 5);
    }
    Routine Sequence() {
        co_await WaitSeconds{0.3f};
        resumed = Clock::now();
        tasks->RunInBackground([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            posted = Clock::now();
            tasks->PostToMain([this] {
                ran = Clock::now();
                Window::PostQuit();
            });
        });
    }
};

TEST(WindowDesktop, AnIdleWindowSleepsUntilItsTimersAndWakesForPostedWork) {
    if (std::system("command -v Xvfb >/dev/null") != 0) {
        if (std::getenv("CI")) FAIL() << "Xvfb is missing (deps/debian-packages.txt)";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::XServer x;
    ASSERT_FALSE(x.display.empty()) << x.why;
    DisplayFor display(x.display);
    unsetenv("WAYLAND_DISPLAY");

    Scene scene;
    scene.MakeActive();
    TaskSystem tasks(1);
    scene.SetTaskSystem(&tasks);
    DesktopApp app(scene, {});
    SceneObject& canvas = ui::CreateCanvas(scene, "Canvas");
    ui::CreateStretched(scene, "Background", &canvas).AddComponent<Image>().color = Color::White();
    auto& timed = canvas.AddComponent<TimedThenPosted>();
    timed.tasks = &tasks;
    auto& seen = canvas.AddComponent<VideoDriverSeen>();
    scene.Load();
    app.Run();
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowOn(x, seen.driver));
    using std::chrono::duration;
    const double resumedAfter = duration<double>(timed.resumed - timed.started).count();
    // A loop that slept through its timer or the completion's wake-up would sleep on to the
    // delayed call at 5 s: the bounds tell those apart however busy the machine is.
    EXPECT_GT(resumedAfter, 0.29) << "the routine waited its time";
    EXPECT_LT(resumedAfter, 2.5) << "the routine's timer woke the sleeping loop";
    ASSERT_NE(timed.ran, TimedThenPosted::Clock::time_point{}) << "the completion never ran";
    EXPECT_LT(duration<double>(timed.ran - timed.posted).count(), 2.5)
        << "the posted completion woke the sleeping loop";
    // Over about half a second: the first frames until the picture stood, the routine's frame,
    // the completion's; no frames at the frame rate in between.
    EXPECT_LT(app.stats().frames, 15u);
    EXPECT_GE(app.stats().idleWaits, 2u);
}

// Presses the same key twice and closes the window, all before the next frame, as a reader
// turning two pages quickly and closing at once; counts the frames that saw the key.
class TwoKeysThenClose : public ComponentBase<TwoKeysThenClose> {
  public:
    int seen = 0;
    void Start() override {
        for (int i = 0; i < 2; ++i) {
            SDL_Event e{};
            e.type = SDL_KEYUP;
            e.key.keysym.sym = SDLK_PAGEDOWN;
            SDL_PushEvent(&e);
        }
        Window::PostQuit();
    }
    void Update(float) override {
        if (scene().KeyReleasedThisFrame(Key::PageDown)) ++seen;
    }
};

// Runs a window on a fresh X server with a `Keys` component on its canvas until the component
// closes it, then hands the component to `check`.
template <typename Keys>
void RunKeysInAWindow(const std::function<void(const Keys&)>& check) {
    if (std::system("command -v Xvfb >/dev/null") != 0) {
        if (std::getenv("CI")) FAIL() << "Xvfb is missing (deps/debian-packages.txt)";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::XServer x;
    ASSERT_FALSE(x.display.empty()) << x.why;
    DisplayFor display(x.display);
    unsetenv("WAYLAND_DISPLAY");
    Scene scene;
    scene.MakeActive();
    DesktopApp app(scene, {});
    SceneObject& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& keys = canvas.AddComponent<Keys>();
    auto& seen = canvas.AddComponent<VideoDriverSeen>();
    scene.Load();
    app.Run();
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowOn(x, seen.driver));
    check(keys);
}

TEST(WindowDesktop, KeysPressedInQuickSuccessionAndJustBeforeClosingAreEachTaken) {
    RunKeysInAWindow<TwoKeysThenClose>(
        [](const TwoKeysThenClose& keys) { EXPECT_EQ(keys.seen, 2); });
}

// "/" alone and Ctrl+F are the search key, "/" with Shift the help, each in a frame of its own.
class SearchKeysThenClose : public ComponentBase<SearchKeysThenClose> {
  public:
    int find = 0;
    int help = 0;
    void Start() override {
        const std::pair<SDL_Keycode, Uint16> keys[] = {{SDLK_SLASH, KMOD_NONE},
                                                       {SDLK_f, KMOD_LCTRL},
                                                       {SDLK_SLASH, KMOD_LSHIFT},
                                                       {SDLK_f, KMOD_NONE}};
        for (const auto& [sym, mod] : keys) {
            SDL_Event e{};
            e.type = SDL_KEYUP;
            e.key.keysym.sym = sym;
            e.key.keysym.mod = mod;
            SDL_PushEvent(&e);
        }
        Window::PostQuit();
    }
    void Update(float) override {
        if (scene().KeyReleasedThisFrame(Key::Find)) ++find;
        if (scene().KeyReleasedThisFrame(Key::Help)) ++help;
    }
};

TEST(WindowDesktop, SlashAndCtrlFAreTheSearchKeyAndShiftSlashTheHelp) {
    RunKeysInAWindow<SearchKeysThenClose>([](const SearchKeysThenClose& keys) {
        EXPECT_EQ(keys.find, 2) << "\"/\" and Ctrl+F; F alone is no key of the app";
        EXPECT_EQ(keys.help, 1);
    });
}

}  // namespace
}  // namespace kavlo
