#pragma once

// A session bus of a test's own (dbus-daemon --session on a socket in a temporary folder) and a
// desktop notification service on it that the test plays.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace kavlo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Looks the program up on PATH and returns its pid, or -1 when it cannot be started. `args` is
// taken by value because argv needs writable pointers into strings that outlive the call.
inline pid_t Spawn(std::vector<std::string> args, const fs::path& output) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in order, so stderr joins the file that stdout was just opened on.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline void Stop(pid_t pid) {
    // kill() with 0 or -1 would signal many processes instead of one child.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Tries the condition before the clock, so it runs at least once even with a limit of zero. The
// limit is checked between tries, so a slow condition can overrun it.
template <typename Condition>
inline bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether a Unix socket at `path` takes connections. Its file appears when the daemon binds it,
// a moment before the daemon listens: a connection in between is refused.
inline bool Accepts(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A session bus of the test's own, on a socket in a temporary folder.
struct SessionBus {
    TempDir dir;
    std::string address = "unix:path=" + (dir / "bus").string();
    pid_t daemon = -1;
    SessionBus() {
        daemon =
            Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
                  dir / "daemon.txt");
        if (!Within(5s, [&] { return Accepts(dir / "bus"); })) Stop(std::exchange(daemon, -1));
    }
    ~SessionBus() { Stop(daemon); }
    bool Up() const { return daemon > 0; }
};

// The desktop's side: owns org.freedesktop.Notifications, answers Notify with an id and
// reports a click on it (ActionInvoked "default") at once.
struct NotificationService {
    DBusConnection* connection = nullptr;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> shown;  // summary, body
    std::vector<std::string> hints;

    // `clickAtOnce`: each notification is clicked as soon as it is shown; else Signal clicks.
    bool clickAtOnce = true;

    explicit NotificationService(const std::string& address, bool clickAtOnce = true)
        : clickAtOnce(clickAtOnce) {
        DBusError error;
        dbus_error_init(&error);
        connection = dbus_connection_open_private(address.c_str(), &error);
        if (!connection || !dbus_bus_register(connection, &error) ||
            dbus_bus_request_name(connection, "org.freedesktop.Notifications",
                                  DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            ADD_FAILURE() << "the test's notification service: "
                          << (error.message ? error.message : "?");
            dbus_error_free(&error);
            return;
        }
        thread = std::thread([this] { Serve(); });
    }
    ~NotificationService() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
    void Serve() {
        dbus_uint32_t next = 41;
        while (!stop) {
            // The test's thread sends on this connection too (SendNotificationSignal), and its
            // flush waits for the connection's I/O, which this loop would take again at once:
            // a moment between the rounds lets it in (without it the flush waited minutes).
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            dbus_connection_read_write(connection, 50);
            while (DBusMessage* m = dbus_connection_pop_message(connection)) {
                if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "Notify")) {
                    DBusMessageIter it;
                    dbus_message_iter_init(m, &it);
                    std::vector<std::string> texts;
                    do {
                        if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
                            const char* s = nullptr;
                            dbus_message_iter_get_basic(&it, &s);
                            texts.push_back(s);
                        }
                    } while (dbus_message_iter_next(&it));
                    {
                        std::lock_guard lock(mutex);
                        if (texts.size() >= 4) shown.emplace_back(texts[2], texts[3]);
                    }
                    const dbus_uint32_t id = ++next;
                    DBusMessage* reply = dbus_message_new_method_return(m);
                    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
                    dbus_connection_send(connection, reply, nullptr);
                    dbus_message_unref(reply);
                    if (!clickAtOnce) {
                        dbus_connection_flush(connection);
                        dbus_message_unref(m);
                        continue;
                    }
                    DBusMessage* click =
                        dbus_message_new_signal("/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "ActionInvoked");
                    const char* action = "default";
                    dbus_message_append_args(click, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING,
                                             &action, DBUS_TYPE_INVALID);
                    dbus_connection_send(connection, click, nullptr);
                    dbus_message_unref(click);
                    dbus_connection_flush(connection);
                }
                dbus_message_unref(m);
            }
        }
    }
    size_t Count() {
        std::lock_guard lock(mutex);
        return shown.size();
    }
    // The id the service gave the notification shown `index`-th (from 0).
    static uint32_t IdOf(size_t index) { return 42 + static_cast<uint32_t>(index); }
};

// Sends the service's signal `member` ("ActionInvoked" with the "default" action,
// "ActivationToken" with `token`, or "NotificationClosed") for notification `id` on
// `connection`. `routed`: waits until the bus has routed it (a round trip to the bus after it;
// only on a connection no other thread reads).
inline void SendNotificationSignal(DBusConnection* connection, const char* member, uint32_t id,
                                   bool routed = false, const char* token = "") {
    DBusMessage* signal = dbus_message_new_signal("/org/freedesktop/Notifications",
                                                  "org.freedesktop.Notifications", member);
    const dbus_uint32_t value = id, reason = 2;
    const char* action = "default";
    if (std::string(member) == "ActivationToken")
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &value, DBUS_TYPE_STRING, &token,
                                 DBUS_TYPE_INVALID);
    else if (std::string(member) == "ActionInvoked")
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &value, DBUS_TYPE_STRING, &action,
                                 DBUS_TYPE_INVALID);
    else
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &value, DBUS_TYPE_UINT32, &reason,
                                 DBUS_TYPE_INVALID);
    dbus_connection_send(connection, signal, nullptr);
    dbus_message_unref(signal);
    dbus_connection_flush(connection);
    if (!routed) return;
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_name_has_owner(connection, "org.freedesktop.DBus", &error);
    dbus_error_free(&error);
}

}  // namespace kavlo::test
