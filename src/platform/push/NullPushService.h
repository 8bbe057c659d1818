#pragma once

#include "platform/push/PushService.h"

namespace kavlo {

// Push messaging when no broker is configured: handlers are accepted and never called; nothing
// is logged, nothing fails.
class NullPushService : public PushService {
  public:
    void AddTokenReceivedHandler(TokenReceivedHandler) override {}
    void AddMessageReceivedHandler(MessageReceivedHandler) override {}
};

}  // namespace kavlo
