#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Event.h"
#include "platform/scene/Ref.h"
#include "platform/scene/SceneObject.h"

namespace kavlo {

// An on/off control. Changing its value fires onValueChanged with the new value; `graphic`
// (the check mark) is active exactly while it is on.
class Toggle : public ComponentBase<Toggle> {
  public:
    Event<bool> onValueChanged;
    Ref<SceneObject> graphic;
    bool interactable = true;

    bool isOn() const { return isOn_; }
    void SetIsOn(bool on) {
        if (on == isOn_) return;
        SetIsOnWithoutNotify(on);
        onValueChanged.Invoke(on);
    }
    void SetIsOnWithoutNotify(bool on) {
        isOn_ = on;
        if (graphic) graphic->SetActive(on);
    }
    void Click() {
        if (interactable && IsOn()) SetIsOn(!isOn_);
    }

  private:
    bool isOn_ = false;
};

}  // namespace kavlo
