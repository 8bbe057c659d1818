/*
 * Shows desktop notifications over D-Bus from one worker thread and reports clicks on them. Show
 * queues a request and wakes the thread through an eventfd; Run takes the queue, Send asks the
 * desktop to show each one and files its story under the returned id, and Dispatch looks that id
 * up when a signal arrives. `mutex_` guards the queue, the stop flag and the shown count. The
 * stories, tokens and service owner belong to the worker thread alone and need no lock. The bus is
 * first contacted when something is to be shown, and once lost it is not tried again.
 */
#include "platform/notify/DbusNotifier.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log/Log.h"

namespace kavlo {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Limits how long one unanswered request holds up the worker thread, and with it the destructor.
constexpr int kCallTimeoutMs = 3000;

// The texts a notification may carry: D-Bus strings must be UTF-8 without NUL bytes.
std::string Valid(const std::string& text) {
    // NUL bytes go first, since c_str() would end the text there: "a\0b" becomes "ab". One
    // malformed byte then turns the whole text into "?".
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\0') out.push_back(c);
    return dbus_validate_utf8(out.c_str(), nullptr) ? out : std::string("?");
}

}  // namespace

// Owns a private connection, which libdbus requires to be closed before its last reference is
// dropped. Close may be called twice: the null pointer marks it done.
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
      icon_(std::move(icon)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    dbus_threads_init_default();
    // Started last, when every member the thread uses has been set.
    thread_ = std::thread([this] { Run(); });
}

// The descriptor is closed only after the join, because the thread polls it until then. Requests
// still in the queue are dropped; those already taken by Run are finished first.
DbusNotifier::~DbusNotifier() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Wake();
    thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
}

// The eventfd is a counter, so a wake is not lost if the thread is busy: the next poll returns at
// once. Three calls to Show may cause a single wake, which is enough because Run takes the whole
// queue.
void DbusNotifier::Wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
        const ssize_t written = write(wakeFd_, &one, sizeof one);
}

// Returns before anything is shown; a failure appears only in the log.
void DbusNotifier::Show(const std::string& title, const std::string& body,
                        const std::string& story) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({title, body, story});
    }
    Wake();
}

size_t DbusNotifier::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void DbusNotifier::Connect(Bus& bus) {
    DBusError error;
    dbus_error_init(&error);
    // dbus_bus_get_private also registers with the bus. A connection opened by address does not,
    // and the bus would refuse its messages until dbus_bus_register has run.
    bus.connection = address_.empty() ? dbus_bus_get_private(DBUS_BUS_SESSION, &error)
                                      : dbus_connection_open_private(address_.c_str(), &error);
    if (bus.connection && !address_.empty() && !dbus_bus_register(bus.connection, &error))
        bus.Close();
    if (!bus.connection) {
        Log::Error("Desktop notifications are off: the session bus cannot be reached ({0})",
                   error.message ? error.message : "no address");
        dbus_error_free(&error);
        return;
    }
    // For bus connections libdbus by default ends the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(bus.connection, false);
    // Only the notification service's own signals (the bus names its owner in the rule).
    for (const char* member : {"ActionInvoked", "ActivationToken", "NotificationClosed"})
        dbus_bus_add_match(bus.connection,
                           (std::string("type='signal',sender='") + kService + "',interface='" +
                            kInterface + "',member='" + member + "'")
                               .c_str(),
                           nullptr);
}

// Reads what has arrived without waiting and handles every queued message. False means the
// connection is lost.
bool DbusNotifier::Dispatch(Bus& bus) {
    if (!dbus_connection_read_write(bus.connection, 0)) return false;
    while (DBusMessage* message = dbus_connection_pop_message(bus.connection)) {
        const char* sender = dbus_message_get_sender(message);
        // A signal counts when the service that showed the notification sent it: any other
        // client of the bus may send one by the same name.
        const bool fromService = sender && !serviceOwner_.empty() && serviceOwner_ == sender;
        dbus_uint32_t id = 0;
        if (fromService && dbus_message_is_signal(message, kInterface, "ActionInvoked")) {
            const char* action = nullptr;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING,
                                      &action, DBUS_TYPE_INVALID)) {
                auto it = stories_.find(id);
                if (it != stories_.end()) {
                    // Copied before the erase, which destroys the entry it comes from.
                    const std::string story = it->second;
                    stories_.erase(it);  // one click a notification
                    const auto token = tokens_.find(id);
                    const std::string activation = token != tokens_.end() ? token->second : "";
                    tokens_.erase(id);
                    // Runs on the worker thread with no lock held, so the handler may call Show.
                    // It must not destroy the notifier, as the thread would then join itself.
                    if (onClick_) onClick_(story, activation);
                }
            }
        } else if (fromService && dbus_message_is_signal(message, kInterface, "ActivationToken")) {
            // Sent just before the ActionInvoked it belongs to.
            const char* token = nullptr;
            // Tokens are kept only for notifications still known here, so stray ids cannot fill
            // the map.
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING,
                                      &token, DBUS_TYPE_INVALID) &&
                stories_.count(id))
                tokens_[id] = token;
        } else if (fromService &&
                   dbus_message_is_signal(message, kInterface, "NotificationClosed")) {
            dbus_uint32_t reason = 0;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32,
                                      &reason, DBUS_TYPE_INVALID)) {
                // Forgets notifications closed without a click, which would otherwise pile up.
                // After a click the entries are already gone and this does nothing.
                stories_.erase(id);
                tokens_.erase(id);
            }
        }
        dbus_message_unref(message);
    }
    return true;
}

// Dispatch must have emptied libdbus's queue before this: messages already read from the socket do
// not make poll return.
void DbusNotifier::WaitForWork(const Bus& bus) {
    // poll skips negative descriptors, so without a bus only a wake ends the wait.
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
    int busFd = -1;
    if (bus.connection && dbus_connection_get_unix_fd(bus.connection, &busFd)) fds[1].fd = busFd;
    // No timeout: the thread sleeps until a notification is asked for, the bus has a message or
    // the notifier goes.
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    // Reading sets the counter back to zero; left as it is, poll would return at once every time
    // and the loop would spin.
    uint64_t count = 0;
    if (fds[0].revents & POLLIN) [[maybe_unused]]
        const ssize_t got = read(wakeFd_, &count, sizeof count);
}

void DbusNotifier::Run() {
    // Linux allows 15 characters for a thread's name; this has 12.
    pthread_setname_np(pthread_self(), "kavlo-notify");
    Bus bus;
    // Set after the first failure and never cleared, so the error is logged once and later
    // requests are dropped silently.
    bool failed = false;
    for (;;) {
        std::deque<Request> requests;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            // Emptying the queue in one swap keeps the lock short: Show never waits for a D-Bus
            // call.
            requests.swap(requests_);
        }
        if (!requests.empty() && !bus.connection && !failed) {
            Connect(bus);
            failed = !bus.connection;
        }
        if (bus.connection) {  // without one, requests are dropped
            // Sending comes before dispatching. Signals that arrive while Send waits for its reply
            // stay queued in libdbus, and by the time Dispatch sees a quick click its story is
            // already filed.
            for (const Request& request : requests) Send(bus, request);
            if (!Dispatch(bus)) {
                Log::Error("Desktop notifications are off: the session bus went away");
                failed = true;
                bus.Close();
            }
        }
        WaitForWork(bus);
    }
}

// Appends the arguments in the order and with the types Notify prescribes; the service would
// reject the call if any were moved or left out.
void DbusNotifier::Send(Bus& bus, const Request& request) {
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    if (!call) return;
    const std::string app = Valid(appName_), icon = Valid(icon_), title = Valid(request.title),
                      body = Valid(request.body);
    // libdbus wants the address of a `const char*`, hence a named pointer for each text.
    const char* appText = app.c_str();
    const char* iconText = icon.c_str();
    const char* titleText = title.c_str();
    const char* bodyText = body.c_str();
    // Zero asks for a new notification instead of replacing one, and -1 below leaves the display
    // time to the desktop.
    const dbus_uint32_t replaces = 0;
    const dbus_int32_t timeout = -1;
    DBusMessageIter args, actions, hints, entry, variant;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &appText);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &iconText);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &titleText);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &bodyText);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
    // Actions come in pairs of key and label. "default" is the key the desktop reports when the
    // notification itself is clicked.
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
    // The icon's name also serves as the desktop entry's name, so the two must be the same.
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &iconText);
    // Containers close from the inside out: variant, entry, then the array of hints.
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&hints, &entry);
    dbus_message_iter_close_container(&args, &hints);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);

    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus.connection, call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    // Only this request is given up; the connection stays and the next one is tried.
    if (!reply) {
        Log::Error("The desktop did not show a notification: {0}",
                   error.message ? error.message : "no answer");
        dbus_error_free(&error);
        return;
    }
    dbus_uint32_t id = 0;
    // The bus stamps messages with the sender's unique name, such as ":1.42", not with kService.
    // Taking it from each reply keeps clicks working after the service restarts.
    if (const char* owner = dbus_message_get_sender(reply)) serviceOwner_ = owner;
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
        // An id the service uses again simply gets the newer story. The lock is for the count
        // alone, which other threads read through shown().
        stories_[id] = request.story;
        std::lock_guard lock(mutex_);
        ++shown_;
    }
    dbus_message_unref(reply);
}

}  // namespace kavlo
