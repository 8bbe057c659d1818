#pragma once

#include <cstddef>
#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/Event.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Text.h"

namespace kavlo {

class RectTransform;

// A one-line text entry: `textComponent` shows the text, `placeholder` shows while it is empty.
// A tap focuses it (one field at a time has the keyboard); typed and pasted text goes in at the
// caret, replacing the selection; text still being composed by an input method shows at the
// caret until it is committed. Positions are byte offsets that always fall between UTF-8
// characters; the caret moves by whole characters. A field that is hidden (turned off, or an
// object above it made inactive) gives up the keyboard at once.
class InputField : public ComponentBase<InputField> {
  public:
    Ref<Text> textComponent;
    Ref<SceneObject> placeholder;
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;
    // Enter in the field: the editing ends (onEndEdit), then this is raised with the text.
    Event<const std::string&> onSubmit;
    // Shift+Enter in the field: the editing ends, then this is raised with the text (a field
    // with no listener to it raises onSubmit instead, as for Enter).
    Event<const std::string&> onShiftSubmit;
    // Typed or pasted text was cut to the character limit (raised after onValueChanged).
    Event<> onLimitReached;
    // Optional: the caret and the selection's highlight, placed along `textComponent` (a left-
    // aligned, one-line text) while the field has the keyboard, hidden otherwise.
    Ref<RectTransform> caretMark;
    Ref<RectTransform> selection;
    size_t characterLimit = 0;  // in characters; 0: none
    bool interactable = true;

    const std::string& text() const { return text_; }
    // Replaces the whole text (cut to the limit), the caret at its end, nothing selected.
    void SetText(const std::string& text);
    void EndEdit() { onEndEdit.Invoke(text_); }

    // The field with the keyboard, or none; never a field that is not shown.
    static InputField* Focused();
    void Focus();
    // Ends the editing: the composition is dropped and onEndEdit is raised.
    void Blur();
    bool focused() const { return Focused() == this; }
    // Enter: Blur, then onSubmit.
    void Submit();
    // Shift+Enter: Blur, then onShiftSubmit (onSubmit when nothing listens to it).
    void ShiftSubmit();

    size_t caret() const { return caret_; }
    size_t selectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    size_t selectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    std::string SelectedText() const;
    const std::string& composition() const { return composition_; }

    // Typed, pasted or committed text (control characters and line breaks dropped, cut to the
    // limit) in place of the selection.
    void Insert(const std::string& text);
    // The input method's text being composed; "" ends the composition.
    void SetComposition(const std::string& text);
    void Backspace();
    void Delete();
    // One character left (-1) or right (+1); with `extend` the selection grows instead.
    void MoveCaret(int direction, bool extend);
    void MoveToStart(bool extend);
    void MoveToEnd(bool extend);
    void SelectAll();
    void OnDisable() override;
    void OnDestroy() override;

  private:
    void Changed();
    void ShowCaret();
    void ShowText();
    size_t Characters(const std::string& text) const;

    std::string text_;
    std::string composition_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
};

}  // namespace kavlo
