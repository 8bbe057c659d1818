/*
 * Shows notifications through libdbus on a worker thread, so that Show does not wait for the bus.
 * Show queues a request and wakes the worker; Run connects when the first one comes, passes
 * requests to Send, then polls for ActionInvoked signals and hands the matching story to the click
 * handler. Send files the story under the id the service answers with, which is how a later click
 * finds it. The mutex guards the queue, the stop flag and the shown count; the connection and the
 * stories belong to the worker alone.
 */
#include "platform/notify/DbusNotifier.h"

#include <dbus/dbus.h>

#include "platform/log/Log.h"

namespace kavlo {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 3000;

// The texts a notification may carry: D-Bus strings must be UTF-8 without NUL bytes.
std::string Valid(const std::string& text) {
    // The NULs go first because dbus_validate_utf8 stops at one and would check just part of the
    // text. A text that is not UTF-8 becomes a single question mark, since libdbus does not accept
    // it as a string.
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\0') out.push_back(c);
    return dbus_validate_utf8(out.c_str(), nullptr) ? out : std::string("?");
}

}  // namespace

// Owns the worker's private connection, which must be closed before its last reference is dropped.
// Close may run twice, as it clears the pointer, and the destructor covers each way out of Run.
struct DbusNotifier::Bus {
    DBusConnection* connection = nullptr;
    void Close() {
        if (!connection) return;
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    ~Bus() { Close(); }
};

DbusNotifier::DbusNotifier(ClickHandler onClick, std::string address, std::string appName,
                           std::string icon)
    : onClick_(std::move(onClick)),
      address_(std::move(address)),
      appName_(std::move(appName)),
      icon_(std::move(icon)) {
    dbus_threads_init_default();
    // Started last, once the members that Run uses are set up and libdbus is ready for threads.
    thread_ = std::thread([this] { Run(); });
}

DbusNotifier::~DbusNotifier() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that the worker cannot miss it between testing the condition and
        // going to sleep. The join then lasts as long as the worker's current round, which may
        // include calls to the service.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DbusNotifier::Show(const std::string& title, const std::string& body,
                        const std::string& story) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({title, body, story});
    }
    wake_.notify_all();
}

size_t DbusNotifier::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void DbusNotifier::Run() {
    Bus bus;
    bool failed = false;
    for (;;) {
        std::deque<Request> requests;
        {
            // With a connection there is no sleep here: the 100 ms read below paces the loop, and
            // a new request may wait that long.
            std::unique_lock lock(mutex_);
            // Without a connection nothing arrives to be dispatched: sleep until asked.
            if (!bus.connection) wake_.wait(lock, [&] { return stop_ || !requests_.empty(); });
            if (stop_) return;
            // Taken over in one go, so that the slow bus calls run without the mutex and Show can
            // go on queueing.
            requests.swap(requests_);
        }
        // failed is never reset, so there is no second attempt to connect and later requests are
        // taken and dropped.
        if (!requests.empty() && !bus.connection && !failed) {
            DBusError error;
            dbus_error_init(&error);
            bus.connection = address_.empty()
                                 ? dbus_bus_get_private(DBUS_BUS_SESSION, &error)
                                 : dbus_connection_open_private(address_.c_str(), &error);
            // A connection opened by address must register with the bus before it can call
            // services; dbus_bus_get_private does so itself.
            if (bus.connection && !address_.empty() && !dbus_bus_register(bus.connection, &error))
                bus.Close();
            if (!bus.connection) {
                Log::Error("Desktop notifications are off: the session bus cannot be reached ({0})",
                           error.message ? error.message : "no address");
                dbus_error_free(&error);
                failed = true;
            } else {
                // libdbus would otherwise end the process when a connection from
                // dbus_bus_get_private is lost; here the loop handles that.
                dbus_connection_set_exit_on_disconnect(bus.connection, false);
                dbus_bus_add_match(bus.connection,
                                   "type='signal',interface='org.freedesktop.Notifications',"
                                   "member='ActionInvoked'",
                                   nullptr);
            }
        }
        if (!bus.connection) continue;  // failed: requests are dropped
        for (const Request& request : requests) Send(bus, request);

        // Signals: a click on one of ours.
        if (!dbus_connection_read_write(bus.connection, 100)) {
            Log::Error("Desktop notifications are off: the session bus went away");
            failed = true;
            bus.Close();
            continue;
        }
        while (DBusMessage* message = dbus_connection_pop_message(bus.connection)) {
            if (dbus_message_is_signal(message, kInterface, "ActionInvoked")) {
                dbus_uint32_t id = 0;
                const char* action = nullptr;
                if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING,
                                          &action, DBUS_TYPE_INVALID)) {
                    // Clicks on other programs' notifications may arrive too, but an id missing
                    // from the map is passed over. The handler runs without the mutex, so it may
                    // call Show.
                    auto it = stories_.find(id);
                    if (it != stories_.end() && onClick_) onClick_(it->second);
                }
            }
            dbus_message_unref(message);
        }
    }
}

void DbusNotifier::Send(Bus& bus, const Request& request) {
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    if (!call) return;
    const std::string app = Valid(appName_), icon = Valid(icon_), title = Valid(request.title),
                      body = Valid(request.body);
    const char* appText = app.c_str();
    const char* iconText = icon.c_str();
    const char* titleText = title.c_str();
    const char* bodyText = body.c_str();
    // 0 asks for a new notification instead of replacing one; the timeout of -1 leaves the expiry
    // to the service.
    const dbus_uint32_t replaces = 0;
    const dbus_int32_t timeout = -1;
    DBusMessageIter args, actions, hints, entry, variant;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &appText);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &iconText);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &titleText);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &bodyText);
    // Actions come in pairs of key and label; the key "default" stands for a click on the
    // notification itself.
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
    const char* key = "default";
    const char* label = "Open";
    dbus_message_iter_append_basic(&actions, DBUS_TYPE_STRING, &key);
    dbus_message_iter_append_basic(&actions, DBUS_TYPE_STRING, &label);
    dbus_message_iter_close_container(&args, &actions);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    const char* hint = "desktop-entry";
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &hint);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &iconText);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&hints, &entry);
    dbus_message_iter_close_container(&args, &hints);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);

    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus.connection, call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    if (!reply) {
        Log::Error("The desktop did not show a notification: {0}",
                   error.message ? error.message : "no answer");
        dbus_error_free(&error);
        return;
    }
    dbus_uint32_t id = 0;
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
        stories_[id] = request.story;
        std::lock_guard lock(mutex_);
        ++shown_;
    }
    dbus_message_unref(reply);
}

}  // namespace kavlo
