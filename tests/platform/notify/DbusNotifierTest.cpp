// Desktop notifications on a real session bus that the test starts (dbus-daemon --session),
// watched by dbus-monitor, with the test as the desktop's notification service.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/log/Log.h"
#include "platform/notify/DbusNotifier.h"
#include "support/RunProgram.h"
#include "support/SessionBus.h"
#include "support/TempDir.h"

extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::NotificationService;
using test::SessionBus;
using test::Spawn;
using test::Stop;
using test::Within;

// Follows one notification the whole way: Show, the service's record of it, the click that this
// service sends by itself, and the handler that gets the story id back.
TEST(DbusNotifier, ANotificationReachesTheDesktopAndItsClickComesBackWithTheStory) {
    SessionBus bus;
    // A machine without dbus-daemon skips the test, but where the CI variable is set the same
    // situation is a failure, so the test cannot silently drop out there.
    if (!bus.Up()) {
        if (std::getenv("CI"))
            FAIL() << "dbus-daemon did not start: " << test::ReadWholeFile(bus.dir / "daemon.txt");
        GTEST_SKIP() << "dbus-daemon did not start";
    }
    // The monitor has to be listening before the service and the notifier use the bus, because it
    // cannot show messages that passed earlier. The wait for its first output makes sure of that.
    const pid_t monitor = Spawn(
        {"dbus-monitor", "--address", bus.address, "interface='org.freedesktop.Notifications'"},
        bus.dir / "monitor.txt");
    ASSERT_GT(monitor, 0);
    ASSERT_TRUE(Within(5s, [&] { return fs::file_size(bus.dir / "monitor.txt") > 0; }))
        << "the monitor is watching";
    NotificationService service(bus.address);

    // The handler can run on the notifier's thread while the test polls, so both take this lock.
    // The mutex and the list stand outside the block below and so outlive the notifier that uses
    // them.
    std::mutex mutex;
    std::vector<std::string> clicked;
    {
        DbusNotifier notifier(
            [&](const std::string& story, const std::string&) {
                std::lock_guard lock(mutex);
                clicked.push_back(story);
            },
            bus.address);
        notifier.Show("A new episode of The Lamp", "Episode 4: \"The Keeper's Log\" is out",
                      "gull-point");
        ASSERT_TRUE(Within(5s, [&] {
            std::lock_guard lock(mutex);
            return !clicked.empty();
        }));
        EXPECT_EQ(notifier.shown(), 1u);
    }
    EXPECT_EQ(clicked, std::vector<std::string>{"gull-point"});
    ASSERT_EQ(service.Count(), 1u);
    EXPECT_EQ(service.shown[0].first, "A new episode of The Lamp");
    EXPECT_EQ(service.shown[0].second, "Episode 4: \"The Keeper's Log\" is out");

    // What went over the bus, as the monitor saw it.
    ASSERT_TRUE(Within(5s, [&] {
        return test::ReadWholeFile(bus.dir / "monitor.txt").find("ActionInvoked") !=
               std::string::npos;
    }));
    // Stopped only once the click is in its output. The click follows the Notify call it answers,
    // so by then the file holds both messages.
    Stop(monitor);
    const std::string seen = test::ReadWholeFile(bus.dir / "monitor.txt");
    EXPECT_NE(seen.find("member=Notify"), std::string::npos) << seen;
    EXPECT_NE(seen.find("string \"A new episode of The Lamp\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("string \"desktop-entry\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("string \"Kavlo\""), std::string::npos) << seen;
}

// The system call the notifier's thread sleeps in: "NUMBER ARG1 ARG2 ARG3 ..." ("" when the
// thread is not found or runs).
std::string NotifierThreadSyscall() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // Threads are recognised by the name they carry in /proc, and the first match is returned.
        // The result is therefore unambiguous only while a single notifier is alive in the
        // process.
        if (name != "kavlo-notify") continue;
        std::string line;
        std::getline(std::ifstream(task.path() / "syscall"), line);
        return line;
    }
    return "";
}

// The service stays silent until told, so the test chooses each signal and its order. A second
// client sends the same signals, to show that the sender counts and not only the content.
TEST(DbusNotifier, OnlyTheServiceClicksOpenNotificationsAndTheThreadSleepsBetween) {
    SessionBus bus;
    if (!bus.Up()) {
        if (std::getenv("CI"))
            FAIL() << "dbus-daemon did not start: " << test::ReadWholeFile(bus.dir / "daemon.txt");
        GTEST_SKIP() << "dbus-daemon did not start";
    }
    NotificationService service(bus.address, /*clickAtOnce=*/false);
    DBusError error;
    dbus_error_init(&error);
    // A private connection gets a bus name of its own, different from that of the service. Opened
    // this way it is not registered by itself, so it must be registered before it can send to
    // others.
    DBusConnection* impostor = dbus_connection_open_private(bus.address.c_str(), &error);
    ASSERT_TRUE(impostor && dbus_bus_register(impostor, &error)) << error.message;

    std::mutex mutex;
    std::vector<std::string> clicked;
    // Returns a copy made under the lock, so the polling test never reads the list while the
    // handler appends to it.
    const auto clicks = [&] {
        std::lock_guard lock(mutex);
        return clicked;
    };
    {
        DbusNotifier notifier(
            [&](const std::string& story, const std::string& activation) {
                std::lock_guard lock(mutex);
                // Puts story and token into one string, so a single comparison checks both: "third
                // desktop-token-3" for a click with a token, "first" for one without.
                clicked.push_back(activation.empty() ? story : story + " " + activation);
            },
            bus.address);
        notifier.Show("One", "", "first");
        notifier.Show("Two", "", "second");
        notifier.Show("Three", "", "third");
        // The signals below name notifications by id, so all three must have been shown before any
        // is sent.
        ASSERT_TRUE(Within(5s, [&] { return notifier.shown() == 3; }));
        const uint32_t first = NotificationService::IdOf(0), second = NotificationService::IdOf(1),
                       third = NotificationService::IdOf(2);

#if defined(__x86_64__)
        // Idle, the thread waits in poll(2) with no timeout (-1), not in a loop of short waits.
        ASSERT_TRUE(Within(5s, [&] {
            std::istringstream call(NotifierThreadSyscall());
            std::string number, fds, count, timeout;
            call >> number >> fds >> count >> timeout;
            // The fourth field is the timeout argument in hexadecimal. A timeout of -1 may appear
            // as 32 or as 64 set bits, so both spellings are accepted.
            return number == "7" && (timeout == "0xffffffff" || timeout == "0xffffffffffffffff");
        })) << NotifierThreadSyscall();
#endif
        // Another client of the bus sends the service's signal: ignored.
        test::SendNotificationSignal(impostor, "ActionInvoked", first, /*routed=*/true);
        // A notification the service closed cannot be clicked any more.
        test::SendNotificationSignal(service.connection, "NotificationClosed", second);
        // Sent on the same connection as the closing, so it arrives after it. The click must find
        // the notification already forgotten.
        test::SendNotificationSignal(service.connection, "ActionInvoked", second);
        // The service's own click on an open one counts, once, with the activation token the
        // service gave for it just before (an impostor's token, or one for another
        // notification, is not taken).
        test::SendNotificationSignal(impostor, "ActivationToken", third, /*routed=*/true, "stolen");
        test::SendNotificationSignal(service.connection, "ActivationToken", second, false,
                                     "closed-one");
        test::SendNotificationSignal(service.connection, "ActivationToken", third, false,
                                     "desktop-token-3");
        test::SendNotificationSignal(service.connection, "ActionInvoked", third);
        test::SendNotificationSignal(service.connection, "ActionInvoked", third);
        // Comes last on the service's connection, behind the repeated click on the third one. Had
        // the repeat counted, the list would hold "third" twice and fail the comparison below. It
        // has no token, so none may be left over from the third.
        test::SendNotificationSignal(service.connection, "ActionInvoked", first);
        ASSERT_TRUE(Within(5s, [&] { return clicks().size() == 2; })) << clicks().size();
    }
    EXPECT_EQ(clicked, (std::vector<std::string>{"third desktop-token-3", "first"}));
    // A private connection has to be closed by its owner before the last reference is given up.
    dbus_connection_close(impostor);
    dbus_connection_unref(impostor);
}

TEST(DbusNotifier, WithoutABusNothingIsShownAndItIsSaidOnce) {
    test::TempDir dir;
    LogRecorder log;
    {
        DbusNotifier notifier([](const std::string&, const std::string&) {},
                              "unix:path=" + (dir / "none").string());
        notifier.Show("t", "b", "s");
        notifier.Show("t", "b", "s");
        ASSERT_TRUE(Within(5s, [&] { return log.Count(LogLevel::Error) >= 1; }));
        // The wait above ends at the first error. This pause leaves time for a second one, from
        // the other notification, which must not come.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(notifier.shown(), 0u);
    }
    // Counted after the notifier is gone, so an error logged while it shuts down would show up
    // too.
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
}

}  // namespace
}  // namespace kavlo
