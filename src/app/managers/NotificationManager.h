#pragma once

#include <string>

#include "app/util/SingeltonBase.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class InputField;
struct PushMessage;

// Connects the app to push messaging and owns the pending story id: the story an incoming
// message or share link asked the app to open ("" when none). A new registration token goes
// into the reader profile (stored with its next save) and into `tokenField` when one is wired;
// a message whose data names a "story" makes it the pending story, and every message logs the
// notification event. Main thread.
class NotificationManager : public SingeltonBase<NotificationManager> {
  public:
    // Scene wiring: optional; shows the latest registration token.
    Ref<InputField> tokenField;

    static inline std::string storyID;

    // Replaces the base creation step: the pending story id starts empty, then Init.
    void Awake() override;

    // Adds the two handlers to push messaging (nothing without a push service). The handlers
    // stay with the service; once this component is destroyed they do nothing.
    void Init();
    void OnTokenReceived(const std::string& token);
    void OnMessageReceived(const PushMessage& message);

    // The token as log lines show it: it addresses this install, so only its first characters.
    static std::string MaskedToken(const std::string& token);
};

}  // namespace kavlo
