#pragma once

#include <functional>
#include <string>

namespace kavlo {

// Notifications on the desktop: a title and a body shown by the desktop's notification
// service, and the reader's click on one coming back with the story it was shown for.
class DesktopNotifier {
  public:
    // Called with the `story` of the notification the reader clicked ("" when it had none) and
    // the activation token the desktop gave with the click ("" when it gave none), with which
    // the window may ask to come forward; on the notifier's own thread.
    using ClickHandler =
        std::function<void(const std::string& story, const std::string& activation)>;

    virtual ~DesktopNotifier() = default;

    // Shows a notification; any thread, never blocks. A desktop without the service shows
    // nothing (said once at error level).
    virtual void Show(const std::string& title, const std::string& body,
                      const std::string& story) = 0;
};

}  // namespace kavlo
