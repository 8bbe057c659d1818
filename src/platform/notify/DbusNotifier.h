#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/notify/DesktopNotifier.h"

namespace kavlo {

// Desktop notifications over the session bus (org.freedesktop.Notifications, libdbus): each
// Show becomes a Notify call with the app's name and icon, a "default" action (a click) and the
// "desktop-entry" hint; the service's ActionInvoked signal for a notification shown here calls
// the click handler with its story, once, and with the token of the service's ActivationToken
// signal that came before it for that notification (the desktop's leave to raise the window);
// a signal from any other sender than the service that took the notification, or for one the
// service has closed (NotificationClosed), is ignored.
// One thread of its own ("kavlo-notify") owns the bus connection, made on the first Show
// (DBUS_SESSION_BUS_ADDRESS, or `address` when given), and sleeps without a timeout until a
// Show, a message of the bus or the destructor wakes it; a bus that cannot be reached is
// reported once and later notifications are dropped.
class DbusNotifier : public DesktopNotifier {
  public:
    explicit DbusNotifier(ClickHandler onClick, std::string address = "",
                          std::string appName = "Kavlo", std::string icon = "zod.idorir.kavlo");
    ~DbusNotifier() override;
    DbusNotifier(const DbusNotifier&) = delete;
    DbusNotifier& operator=(const DbusNotifier&) = delete;

    void Show(const std::string& title, const std::string& body, const std::string& story) override;

    // Notifications the service has taken (tests).
    size_t shown() const;

  private:
    struct Request {
        std::string title, body, story;
    };
    struct Bus;
    void Run();
    void Connect(Bus& bus);
    void Send(Bus& bus, const Request& request);
    // Reads what the bus has and handles the signals; false when the bus went away.
    bool Dispatch(Bus& bus);
    void WaitForWork(const Bus& bus);
    void Wake();

    const ClickHandler onClick_;
    const std::string address_, appName_, icon_;
    mutable std::mutex mutex_;
    std::deque<Request> requests_;
    bool stop_ = false;
    std::map<uint32_t, std::string> stories_;  // notification id -> story; the thread's own
    std::map<uint32_t, std::string> tokens_;   // notification id -> activation token; the same
    std::string serviceOwner_;                 // the service's unique name; the thread's own
    size_t shown_ = 0;
    int wakeFd_ = -1;  // an eventfd: Show and the destructor wake the thread
    std::thread thread_;
};

}  // namespace kavlo
