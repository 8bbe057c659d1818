/*
 * Tests the services an app gets from its platform on Linux: logging, configuration, files, opened
 * URLs, reachability and the clipboard. Recording modes, an override and a route table written by
 * the test stand in for the desktop and the network, while the last test copies to a real X
 * server. Several tests change environment variables, which belong to the whole process, so they
 * put them back before they end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/log/Log.h"
#include "platform/services/Configuration.h"
#include "platform/services/LinuxAppServices.h"
#include "support/TempDir.h"
#include "support/XServer.h"

extern char** environ;

namespace kavlo {
namespace {

TEST(Log, NumberedPlaceholdersAndLevels) {
    LogRecorder log;
    Log::Info("Received dynamic link {0}", "https://x/?story=a");
    // Placeholders go by number, not by position: {1} takes "a" and {0} takes "b", which gives "a
    // before b".
    Log::Error("{1} before {0}", "b", "a");
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Texts(LogLevel::Info),
              std::vector<std::string>{"Received dynamic link https://x/?story=a"});
    EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{"a before b"});
}

TEST(Configuration, DottedKeysDefaultsAndEnvironment) {
    auto config = Configuration::FromText(
        R"({"store":{"url":"sqlite:/x.db"},"ads":{"fill":0.5,"n":3,"on":true}})");
    EXPECT_EQ(config.GetString("store.url"), "sqlite:/x.db");
    EXPECT_EQ(config.GetString("store.missing", "d"), "d");
    EXPECT_DOUBLE_EQ(config.GetDouble("ads.fill"), 0.5);
    EXPECT_EQ(config.GetInt("ads.n"), 3);
    EXPECT_TRUE(config.GetBool("ads.on"));
    // 0.5 is not rounded or cut to 0; the caller's default comes back instead.
    EXPECT_EQ(config.GetInt("ads.fill", 9), 9) << "a floating number is not a whole number";
    // The text had no "push" section, so setting a dotted key must create it.
    config.SetString("push.broker", "127.0.0.1:1883");
    EXPECT_EQ(config.GetString("push.broker"), "127.0.0.1:1883");
    setenv("KAVLO_TEST_SECRET", "s3cret", 1);
    // The environment variable comes first, then the configuration key, then the default.
    // "store.password" is not in the text, so once the variable is gone the answer is "none".
    EXPECT_EQ(config.EnvOr("KAVLO_TEST_SECRET", "store.password"), "s3cret");
    unsetenv("KAVLO_TEST_SECRET");
    EXPECT_EQ(config.EnvOr("KAVLO_TEST_SECRET", "store.password", "none"), "none");
    // Broken JSON throws, so a damaged file cannot pass for an empty configuration.
    EXPECT_THROW(Configuration::FromText("[1,2"), std::runtime_error);
}

TEST(LinuxAppServices, FilesFoldersAndRecordedUrls) {
    test::TempDir dir;
    LinuxAppServices app(dir.str());
    EXPECT_FALSE(app.IsIPhone());
    EXPECT_EQ(app.PersistentDataPath(), dir.str());
    EXPECT_EQ(app.InvalidPathChars(), std::vector<char>{'\0'});
    const std::string nested = dir.str() + "/a/b/c";
    EXPECT_FALSE(app.DirectoryExists(nested));
    // Creates a, b and c in one call, as none of them exists yet.
    EXPECT_TRUE(app.CreateDirectory(nested));
    EXPECT_TRUE(app.DirectoryExists(nested));
    EXPECT_FALSE(app.FileExists(nested));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next check.
    std::ofstream(nested + "/f.pdf") << "x";
    EXPECT_TRUE(app.FileExists(nested + "/f.pdf"));
    // Must be on before OpenURL, so that the URL lands in openedUrls.
    app.RecordOpenedUrls(true);
    app.OpenURL("market://details?id=zod.idorir.kavlo");
    EXPECT_EQ(app.openedUrls(), std::vector<std::string>{"market://details?id=zod.idorir.kavlo"});
    app.SetPlatform(DevicePlatform::IPhone);
    EXPECT_TRUE(app.IsIPhone());
}

TEST(LinuxAppServices, ReachabilityReadsTheRouteTable) {
    test::TempDir dir;
    const auto table = dir / "route";
    // This row covers one local network, as its mask is not zero. A machine with such a row alone
    // has no way out, so it must not count as a default route.
    std::ofstream(table) << "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                            "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n";
    EXPECT_FALSE(HasDefaultRoute(table.string()));
    // Appending keeps the first row. Destination and mask are both zero here, which matches every
    // address and makes this the default route.
    std::ofstream(table, std::ios::app) << "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n";
    EXPECT_TRUE(HasDefaultRoute(table.string()));
    // A table that cannot be read counts as no route, not as an error.
    EXPECT_FALSE(HasDefaultRoute((dir / "missing").string()));
    LinuxAppServices app(dir.str());
    // The override decides the answer whatever routes the test machine has.
    app.SetReachabilityOverride(false);
    EXPECT_FALSE(app.InternetReachable());
}

TEST(LinuxAppServices, ClipboardIsRecordedOrNeedsASession) {
    test::TempDir dir;
    LinuxAppServices app(dir.str());
    app.RecordClipboard(true);
    EXPECT_TRUE(app.CopyToClipboard("https://kavlo.link/abc"));
    EXPECT_EQ(app.clipboardTexts(), std::vector<std::string>{"https://kavlo.link/abc"});

    app.RecordClipboard(false);
    // Copied into strings because the pointer from getenv may no longer hold after the variable is
    // changed.
    const std::optional<std::string> display =
        getenv("DISPLAY") ? std::optional<std::string>(getenv("DISPLAY")) : std::nullopt;
    const std::optional<std::string> wayland =
        getenv("WAYLAND_DISPLAY") ? std::optional<std::string>(getenv("WAYLAND_DISPLAY"))
                                  : std::nullopt;
    // Both variables must be gone, since either one could lead to a desktop session on the test
    // machine.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    LogRecorder log;
    EXPECT_FALSE(app.CopyToClipboard("https://kavlo.link/abc"));
    EXPECT_EQ(log.Texts(LogLevel::Error),
              std::vector<std::string>{"Could not copy to the clipboard: no desktop session"});
    // Both are unset at this point, so a variable that was absent before needs no further step.
    if (display) setenv("DISPLAY", display->c_str(), 1);
    if (wayland) setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
}

// A private X server (Xvfb) on a display it picks itself; stopped at the end.
TEST(LinuxAppServices, ClipboardOfARealXSession) {
    const bool haveTools =
        std::system("command -v Xvfb >/dev/null && command -v xclip >/dev/null") == 0;
    if (!haveTools) {
        // On CI a missing tool is a failure, so that the test cannot drop out there unnoticed;
        // elsewhere it is skipped.
        if (getenv("CI"))
            FAIL() << "Xvfb or xclip is missing (deps/debian-packages.txt lists both)";
        GTEST_SKIP() << "Xvfb or xclip is not installed";
    }
    test::XServer x;
    ASSERT_FALSE(x.display.empty()) << x.why;
    const std::optional<std::string> wayland =
        getenv("WAYLAND_DISPLAY") ? std::optional<std::string>(getenv("WAYLAND_DISPLAY"))
                                  : std::nullopt;
    const std::optional<std::string> display =
        getenv("DISPLAY") ? std::optional<std::string>(getenv("DISPLAY")) : std::nullopt;
    // With no Wayland display named, the copy has to go to the private X server set in the next
    // line.
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", x.display.c_str(), 1);

    test::TempDir dir;
    LinuxAppServices app(dir.str());
    // Shell characters in the text reach the clipboard as they stand.
    const std::string link = "https://kavlo.link/s?story=a b&$(x)'\"";
    EXPECT_TRUE(app.CopyToClipboard(link));
    std::string pasted;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The text may not be readable at once after the copy, so this asks every 50ms for up to 10
    // seconds. On a timeout the check below shows what was last read.
    while ((pasted = test::ReadClipboard()) != link && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pasted, link);

    // Unlike the Wayland variable, DISPLAY was given a new value, so it must be removed if it was
    // absent before; otherwise later tests would look for a server that has stopped.
    if (display)
        setenv("DISPLAY", display->c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (wayland) setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
}

}  // namespace
}  // namespace kavlo
