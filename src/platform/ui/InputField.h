#pragma once

#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/Event.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Text.h"

namespace kavlo {

// A one-line text entry: `textComponent` shows the text, `placeholder` shows while it is empty.
class InputField : public ComponentBase<InputField> {
public:
    Ref<Text> textComponent;
    Ref<SceneObject> placeholder;
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;
    size_t characterLimit = 0;

    const std::string& text() const { return text_; }
    void SetText(const std::string& text) {
        std::string value = characterLimit && text.size() > characterLimit
                                ? text.substr(0, characterLimit)
                                : text;
        if (value == text_) return;
        text_ = std::move(value);
        if (textComponent) textComponent->text = text_;
        if (placeholder) placeholder->SetActive(text_.empty());
        onValueChanged.Invoke(text_);
    }
    void EndEdit() { onEndEdit.Invoke(text_); }

private:
    std::string text_;
};

}  // namespace kavlo
