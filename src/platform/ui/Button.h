#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Event.h"

namespace kavlo {

// A clickable control; a click on its rectangle (or on a child's) fires onClick.
class Button final : public ComponentBase<Button> {
  public:
    Event<> onClick;
    bool interactable = true;
    void Click() {
        if (interactable && IsOn()) onClick.Invoke();
    }
};

}  // namespace kavlo
