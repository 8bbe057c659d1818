// The window on a real X server (Xvfb): the clipboard through the window system, the request
// from another thread to come forward.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

#include "render/Window.h"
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

TEST(WindowDesktop, TheClipboardGoesThroughTheWindowSystemAndOthersCanBringItForward) {
    if (std::system("command -v Xvfb >/dev/null && command -v xclip >/dev/null") != 0) {
        if (std::getenv("CI")) FAIL() << "Xvfb or xclip is missing (deps/debian-packages.txt)";
        GTEST_SKIP() << "Xvfb or xclip is not installed";
    }
    std::string why;
    EXPECT_FALSE(Window::SetClipboardText("x", why));
    EXPECT_EQ(why, "no window is open");

    test::XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    DisplayFor display(x.display);
    unsetenv("WAYLAND_DISPLAY");
    Window window;
    window.Open({});
    // The window is up and shown, as it is long before a reader shares a link.
    WindowEvent event;
    for (const auto shown = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
         std::chrono::steady_clock::now() < shown;)
        window.Wait(event, 20);
    // Shell characters reach the clipboard as they stand.
    const std::string link = "https://kavlo.link.example/Ab12?story=a b&$(x)'\"";
    ASSERT_TRUE(Window::SetClipboardText(link, why)) << why;
    // Another program pastes while the window answers the request for the selection (the
    // ownership reaches the server with the window's next events, so the paste may be tried
    // again).
    std::string pasted;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pasted != link && std::chrono::steady_clock::now() < deadline) {
        auto paste = std::async(std::launch::async, [] { return test::ReadClipboard(); });
        while (paste.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            window.Poll(event);
        pasted = paste.get();
    }
    EXPECT_EQ(pasted, link);

    // From another thread: a BringForward event wakes the window's loop.
    std::thread([] { Window::PostBringForward(); }).join();
    bool broughtForward = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!broughtForward && std::chrono::steady_clock::now() < end)
        if (window.Wait(event, 50)) broughtForward = event.type == WindowEvent::Type::BringForward;
    EXPECT_TRUE(broughtForward);
    window.Raise();
}

}  // namespace
}  // namespace kavlo
