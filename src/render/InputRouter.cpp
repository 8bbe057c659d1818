/*
 * Turns raw press, move and release points into either a click or a drag on the pointer input, and
 * hands text and editing keys to whichever field has the focus. A press starts undecided, and the
 * first move that reaches the threshold makes it a drag until release, cancel or a new press.
 * Moves and releases without a press are ignored.
 */
#include "render/InputRouter.h"

#include <cmath>

#include "platform/ui/InputField.h"

namespace kavlo {

InputRouter::InputRouter(Scene& scene, float dragThreshold)
    : scene_(scene), pointer_(scene), dragThreshold_(dragThreshold) {}

void InputRouter::PointerDown(Vector2 world) {
    // A second press without a release first closes the running drag, so each BeginDrag gets its
    // EndDrag. A press that never became a drag is dropped without a click.
    if (dragging_) pointer_.EndDrag(world);
    pressed_ = true;
    dragging_ = false;
    downAt_ = lastAt_ = world;
}

void InputRouter::PointerMove(Vector2 world) {
    if (!pressed_) return;
    lastAt_ = world;
    if (!dragging_) {
        const Vector2 d = world - downAt_;
        // With a threshold of 8, a move of (3, 4) is 5 long and stays a possible click, while (6,
        // 8) is 10 long and starts a drag. Exactly 8 also starts one.
        if (std::hypot(d.x, d.y) < dragThreshold_) return;
        // The drag begins at the press point, not here, so the distance covered before the
        // threshold is not lost.
        pointer_.BeginDrag(downAt_);
        dragging_ = true;
    }
    pointer_.DragTo(world);
}

void InputRouter::PointerUp(Vector2 world) {
    if (!pressed_) return;
    // The release counts as a last move, so a press and a far release with no moves between them
    // still make a full drag instead of a click.
    PointerMove(world);
    if (dragging_)
        pointer_.EndDrag(world);
    else
        pointer_.Click(world);
    pressed_ = false;
    dragging_ = false;
}

void InputRouter::Wheel(Vector2 world, float steps, bool sideways) {
    if (steps == 0) return;
    if (sideways)
        pointer_.WheelSideways(world, steps);
    else
        pointer_.Wheel(world, steps);
}

void InputRouter::KeyReleased(Key key) { scene_.ReleaseKey(key); }

bool InputRouter::TextInputWanted() { return InputField::Focused() != nullptr; }

void InputRouter::TextInput(const std::string& text) {
    if (InputField* field = InputField::Focused()) field->Insert(text);
}

void InputRouter::TextComposing(const std::string& text) {
    if (InputField* field = InputField::Focused()) field->SetComposition(text);
}

void InputRouter::TextEdit(TextEditKey key, bool shift) {
    InputField* field = InputField::Focused();
    if (!field) return;
    switch (key) {
        case TextEditKey::Backspace:
            field->Backspace();
            break;
        case TextEditKey::Delete:
            field->Delete();
            break;
        case TextEditKey::Left:
            field->MoveCaret(-1, shift);
            break;
        case TextEditKey::Right:
            field->MoveCaret(1, shift);
            break;
        case TextEditKey::Home:
            field->MoveToStart(shift);
            break;
        case TextEditKey::End:
            field->MoveToEnd(shift);
            break;
        case TextEditKey::SelectAll:
            field->SelectAll();
            break;
        case TextEditKey::Enter:
            if (shift)
                field->ShiftSubmit();
            else
                field->Submit();
            break;
    }
}

void InputRouter::Cancel() {
    // No point comes with a cancel, so the drag ends at the last one seen.
    if (dragging_) pointer_.EndDrag(lastAt_);
    pressed_ = false;
    dragging_ = false;
}

}  // namespace kavlo
