#pragma once

#include <functional>
#include <string>

#include "platform/push/PushMessage.h"

namespace kavlo {

// Push messaging as the app sees it: a token-received event and a message-received event.
// Handlers are added on the main thread and are always called on the main thread, from the
// frame loop's drain of posted calls (never from inside the Add call itself). Handlers stay for
// the life of the service.
//
// Token: once the service has registered this install (the first time it is subscribed at
// the broker), every token handler is called once with the registration token; a handler added
// after that is called once at the next drain. The token stays the same across runs.
//
// Messages: each message is passed to every message handler once, in arrival order. Messages
// that arrive before any message handler was added (a message that woke the app, queued
// while it was off) are kept and passed to the first message handler added.
class PushService {
  public:
    using TokenReceivedHandler = std::function<void(const std::string& token)>;
    using MessageReceivedHandler = std::function<void(const PushMessage& message)>;

    virtual ~PushService() = default;

    virtual void AddTokenReceivedHandler(TokenReceivedHandler handler) = 0;
    virtual void AddMessageReceivedHandler(MessageReceivedHandler handler) = 0;
};

}  // namespace kavlo
