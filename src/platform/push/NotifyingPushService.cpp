/*
 * Passes handlers on to the inner service and wraps the first message handler so that it also
 * shows notifications. Until one is added, nothing is shown.
 */
#include "platform/push/NotifyingPushService.h"

#include "platform/notify/DesktopNotifier.h"

namespace kavlo {

NotifyingPushService::NotifyingPushService(PushService& inner, DesktopNotifier& notifier)
    : inner_(inner), notifier_(notifier) {}

void NotifyingPushService::AddTokenReceivedHandler(TokenReceivedHandler handler) {
    inner_.AddTokenReceivedHandler(std::move(handler));
}

void NotifyingPushService::AddMessageReceivedHandler(MessageReceivedHandler handler) {
    if (!first_) {
        inner_.AddMessageReceivedHandler(std::move(handler));
        return;
    }
    // The first handler also gets the messages kept from before it: the notifications ride on it.
    first_ = false;
    // The wrapper holds `this`, so this object and the notifier must outlive the inner service's
    // calls.
    inner_.AddMessageReceivedHandler(
        [this, handler = std::move(handler)](const PushMessage& message) {
            if (!message.title.empty() || !message.body.empty()) {
                auto story = message.data.find("story");
                notifier_.Show(message.title, message.body,
                               story == message.data.end() ? "" : story->second);
            }
            // An empty handler is allowed: the notification is shown all the same.
            if (handler) handler(message);
        });
}

}  // namespace kavlo
