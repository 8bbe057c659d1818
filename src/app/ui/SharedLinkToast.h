#pragma once

#include <cstdint>
#include <string>

#include "platform/scene/Ref.h"

namespace kavlo {

class Component;
class Text;

// What a screen does with a link it has shared, on the desktop: copies it to the clipboard and
// shows it in `toast` (inside its panel, the text's parent, shown with it) for a while. On the
// phone platforms the system's share sheet takes the link and nothing is shown here.
class SharedLinkToast {
  public:
    // `owner` (the screen) schedules the hiding; a later Show keeps the toast up for its own
    // full time.
    void Show(Component& owner, const Ref<Text>& toast, float seconds, const std::string& url);

  private:
    static void SetShown(const Ref<Text>& toast, const Component& owner, bool shown);

    uint64_t showing_ = 0;  // which showing the pending hide belongs to
};

}  // namespace kavlo
