/*
 * Edits one line of UTF-8 text as bytes, with the caret and an anchor as the two ends of the
 * selection. One reference shared by the fields names the one that has the keyboard; Focus takes
 * it over and Blur gives it up. Text changes go through SetText or Insert, which settle the text
 * and caret first and then call Changed, so the display is up to date before listeners run. Text
 * being composed stays apart and is only spliced in for showing.
 */
#include "platform/ui/InputField.h"

#include <algorithm>

#include "platform/scene/SceneObject.h"
#include "platform/ui/RectTransform.h"

namespace kavlo {
namespace {

Ref<InputField>& FocusedField() {
    static Ref<InputField> field;
    return field;
}

// UTF-8 continuation bytes have 10 as their top bits. In the bytes C3 A9 of one accented letter,
// A9 & C0 is 80, so it belongs to the character C3 began.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Next(const std::string& text, size_t at) {
    if (at >= text.size()) return text.size();
    ++at;
    while (at < text.size() && IsContinuation(text[at])) ++at;
    return at;
}

size_t Previous(const std::string& text, size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && IsContinuation(text[at])) --at;
    return at;
}

}  // namespace

InputField* InputField::Focused() {
    InputField* field = FocusedField().get();
    if (field && !field->IsOn()) {
        // Hidden in a way that did not turn it off (not expected): it has no keyboard.
        FocusedField() = nullptr;
        return nullptr;
    }
    return field;
}

// The other field is blurred before the reference moves, because Blur does nothing for a field
// that is not focused. Its onEndEdit listeners therefore run before this field has the keyboard.
void InputField::Focus() {
    if (!interactable || !IsOn() || focused()) return;
    if (InputField* other = Focused()) other->Blur();
    FocusedField() = this;
    ShowCaret();
}

void InputField::Blur() {
    if (!focused()) return;
    // Cleared first, so that ShowCaret hides the marks and a listener of onEndEdit that calls Blur
    // again returns at once.
    FocusedField() = nullptr;
    composition_.clear();
    ShowText();
    ShowCaret();
    EndEdit();
}

void InputField::Submit() {
    if (focused()) Blur();
    onSubmit.Invoke(text_);
}

void InputField::ShiftSubmit() {
    if (!onShiftSubmit.HasListeners()) {
        Submit();
        return;
    }
    if (focused()) Blur();
    onShiftSubmit.Invoke(text_);
}

void InputField::OnDisable() { Blur(); }

// Only drops the keyboard: onEndEdit is not raised from here.
void InputField::OnDestroy() {
    if (focused()) FocusedField() = nullptr;
}

size_t InputField::Characters(const std::string& text) const {
    size_t count = 0;
    for (char c : text)
        if (!IsContinuation(c)) ++count;
    return count;
}

void InputField::SetText(const std::string& text) {
    std::string value = text;
    if (characterLimit && Characters(value) > characterLimit) {
        // Cuts on a character boundary. With a limit of 2, "a", a two-byte letter and "b" move
        // `end` from 0 to 1 to 3, which keeps three bytes.
        size_t end = 0;
        for (size_t n = 0; n < characterLimit; ++n) end = Next(value, end);
        value.resize(end);
    }
    caret_ = anchor_ = value.size();
    // A listener that sets the same text again stops here instead of raising onValueChanged
    // without end.
    if (value == text_) return;
    text_ = std::move(value);
    Changed();
}

void InputField::Changed() {
    ShowText();
    ShowCaret();
    if (placeholder) placeholder->SetActive(text_.empty() && composition_.empty());
    onValueChanged.Invoke(text_);
}

void InputField::ShowCaret() {
    const bool editing = focused();
    if (caretMark) caretMark->object().SetActive(editing);
    const bool selected = editing && selectionStart() != selectionEnd();
    if (selection) selection->object().SetActive(selected);
    if (!editing || !textComponent) return;
    auto* text = textComponent->object().GetComponent<RectTransform>();
    auto* own = object().GetComponent<RectTransform>();
    if (!text || !own) return;
    // Offsets from the field's left edge, along the text's left-aligned line.
    const float left = text->WorldRect().x - own->WorldRect().x;
    const auto at = [&](size_t byte) {
        return left + textComponent->MeasureLine(textComponent->text.value().substr(0, byte)).width;
    };
    const float height = std::min(own->WorldRect().height, textComponent->fontSize * 1.4f);
    const float top = (own->WorldRect().height - height) / 2;
    // The shown text has the composition inserted at the caret, so the mark stands behind it:
    // caret 3 and a two-byte composition are measured at byte 5.
    const size_t shownCaret = caret_ + composition_.size();
    if (caretMark) caretMark->PlaceFromTopLeft(at(shownCaret), top, 2, height);
    if (selected && selection) {
        const float from = at(selectionStart()), to = at(selectionEnd());
        selection->PlaceFromTopLeft(from, top, to - from, height);
    }
}

void InputField::ShowText() {
    if (!textComponent) return;
    textComponent->text = composition_.empty()
                              ? text_
                              : text_.substr(0, caret_) + composition_ + text_.substr(caret_);
}

std::string InputField::SelectedText() const {
    return text_.substr(selectionStart(), selectionEnd() - selectionStart());
}

void InputField::Insert(const std::string& typed) {
    std::string clean;
    // The cast keeps bytes from 0x80 up; as a signed char they would be negative and be dropped
    // with the control characters.
    for (char c : typed)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    const std::string typedClean = clean;
    const size_t start = selectionStart(), end = selectionEnd();
    std::string rest = text_.substr(0, start) + text_.substr(end);
    // The selection no longer counts here. With limit 5 and "ell" selected in "hello", "ho"
    // remains and the room is 3. The comparison keeps the unsigned subtraction from wrapping when
    // the rest already exceeds the limit.
    if (characterLimit) {
        const size_t room =
            characterLimit > Characters(rest) ? characterLimit - Characters(rest) : 0;
        size_t cut = 0;
        for (size_t n = 0; n < room && cut < clean.size(); ++n) cut = Next(clean, cut);
        clean.resize(cut);
    }
    const bool cut = clean.size() < typedClean.size();
    // Must be empty before Changed, or ShowText would splice it in beside the committed text.
    composition_.clear();
    text_ = rest.insert(start, clean);
    caret_ = anchor_ = start + clean.size();
    Changed();
    if (cut) onLimitReached.Invoke();
}

void InputField::SetComposition(const std::string& text) {
    composition_ = text;
    ShowText();
    ShowCaret();
    if (placeholder) placeholder->SetActive(text_.empty() && composition_.empty());
}

void InputField::Backspace() {
    if (selectionStart() == selectionEnd()) {
        if (caret_ == 0) return;
        // Makes the character before the caret the selection, which Insert then replaces with
        // nothing.
        anchor_ = Previous(text_, caret_);
    }
    Insert("");
}

void InputField::Delete() {
    if (selectionStart() == selectionEnd()) {
        if (caret_ >= text_.size()) return;
        anchor_ = Next(text_, caret_);
    }
    Insert("");
}

void InputField::MoveCaret(int direction, bool extend) {
    // A plain move only collapses the selection: from 2 to 5, left gives 2 and right gives 5, with
    // no further step.
    if (!extend && selectionStart() != selectionEnd()) {
        caret_ = anchor_ = direction < 0 ? selectionStart() : selectionEnd();
        ShowCaret();
        return;
    }
    caret_ = direction < 0 ? Previous(text_, caret_) : Next(text_, caret_);
    if (!extend) anchor_ = caret_;
    ShowCaret();
}

void InputField::MoveToStart(bool extend) {
    caret_ = 0;
    if (!extend) anchor_ = caret_;
    ShowCaret();
}

void InputField::MoveToEnd(bool extend) {
    caret_ = text_.size();
    if (!extend) anchor_ = caret_;
    ShowCaret();
}

void InputField::SelectAll() {
    anchor_ = 0;
    caret_ = text_.size();
    ShowCaret();
}

}  // namespace kavlo
