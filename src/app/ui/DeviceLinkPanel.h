#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class InputField;
class Text;

// The profile screen's part that makes two devices one reader: "Link another device" shows a
// short code that expires; the code typed into `codeInput` on the other device ("Enter a code")
// links that device, whose profile then merges with this reader's. `messageText` says how it
// went. Hidden where there is no Kavlo service to link through.
class DeviceLinkPanel : public ComponentBase<DeviceLinkPanel> {
  public:
    // Scene wiring.
    Ref<Text> codeText;
    Ref<InputField> codeInput;
    Ref<Text> messageText;

    void OnEnable() override;
    // "Link another device".
    void LinkAnotherDevice();
    // The "Link" button beside the code field, or Enter in it.
    void EnterCode();
    // The code is being typed: the message of the last try goes.
    void OnCodeTyped();
    // More was typed or pasted than a code field takes: it says so.
    void OnCodeCut();
};

}  // namespace kavlo
