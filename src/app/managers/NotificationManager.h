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
    // A link to a page also names the episode and the page (zero-based) to open at; "" and -1
    // when the pending story came without them (push messages, links to a story).
    static inline std::string episodeID;
    static inline int32_t pageIndex = -1;

    // Sets the pending story, episode and page, or clears them all with "".
    static void SetPending(const std::string& story, const std::string& episode = "",
                           int32_t page = -1);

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
