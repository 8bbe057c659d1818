#pragma once

#include "platform/push/PushService.h"

namespace kavlo {

class DesktopNotifier;

// Push messaging on the desktop: the messages of `inner`, each also shown as a desktop
// notification when it has a title or a body (with its "story" for the click). The app's
// handlers get every message as before; each message is shown once, however many handlers.
class NotifyingPushService : public PushService {
  public:
    NotifyingPushService(PushService& inner, DesktopNotifier& notifier);

    void AddTokenReceivedHandler(TokenReceivedHandler handler) override;
    void AddMessageReceivedHandler(MessageReceivedHandler handler) override;

  private:
    PushService& inner_;
    DesktopNotifier& notifier_;
    bool first_ = true;
};

}  // namespace kavlo
