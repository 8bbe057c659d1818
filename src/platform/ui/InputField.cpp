#include "platform/ui/InputField.h"

#include "platform/scene/SceneObject.h"

namespace kavlo {
namespace {

Ref<InputField>& FocusedField() {
    static Ref<InputField> field;
    return field;
}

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

void InputField::Focus() {
    if (!interactable || !IsOn() || focused()) return;
    if (InputField* other = Focused()) other->Blur();
    FocusedField() = this;
}

void InputField::Blur() {
    if (!focused()) return;
    FocusedField() = nullptr;
    composition_.clear();
    ShowText();
    EndEdit();
}

void InputField::Submit() {
    if (focused()) Blur();
    onSubmit.Invoke(text_);
}

void InputField::OnDisable() { Blur(); }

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
        size_t end = 0;
        for (size_t n = 0; n < characterLimit; ++n) end = Next(value, end);
        value.resize(end);
    }
    caret_ = anchor_ = value.size();
    if (value == text_) return;
    text_ = std::move(value);
    Changed();
}

void InputField::Changed() {
    ShowText();
    if (placeholder) placeholder->SetActive(text_.empty() && composition_.empty());
    onValueChanged.Invoke(text_);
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
    for (char c : typed)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    const size_t start = selectionStart(), end = selectionEnd();
    std::string rest = text_.substr(0, start) + text_.substr(end);
    if (characterLimit) {
        const size_t room =
            characterLimit > Characters(rest) ? characterLimit - Characters(rest) : 0;
        size_t cut = 0;
        for (size_t n = 0; n < room && cut < clean.size(); ++n) cut = Next(clean, cut);
        clean.resize(cut);
    }
    composition_.clear();
    text_ = rest.insert(start, clean);
    caret_ = anchor_ = start + clean.size();
    Changed();
}

void InputField::SetComposition(const std::string& text) {
    composition_ = text;
    ShowText();
    if (placeholder) placeholder->SetActive(text_.empty() && composition_.empty());
}

void InputField::Backspace() {
    if (selectionStart() == selectionEnd()) {
        if (caret_ == 0) return;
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
    if (!extend && selectionStart() != selectionEnd()) {
        caret_ = anchor_ = direction < 0 ? selectionStart() : selectionEnd();
        return;
    }
    caret_ = direction < 0 ? Previous(text_, caret_) : Next(text_, caret_);
    if (!extend) anchor_ = caret_;
}

void InputField::MoveToStart(bool extend) {
    caret_ = 0;
    if (!extend) anchor_ = caret_;
}

void InputField::MoveToEnd(bool extend) {
    caret_ = text_.size();
    if (!extend) anchor_ = caret_;
}

void InputField::SelectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

}  // namespace kavlo
