#pragma once

#include <string>

#include "platform/scene/Scene.h"
#include "platform/ui/PointerInput.h"
#include "render/TextEditKey.h"

namespace kavlo {

// Turns a mouse (or a finger) into the scene's pointer input, in canvas world points: a press
// and release that stays within `dragThreshold` points is a click at the release point; a press
// that moves further becomes a drag from the press point. Keys are released into the scene for
// its next frame (Escape is the back key).
class InputRouter {
  public:
    explicit InputRouter(Scene& scene, float dragThreshold = 8);

    void PointerDown(Vector2 world);
    void PointerMove(Vector2 world);
    void PointerUp(Vector2 world);
    // Wheel steps over a point (positive: turned up; sideways: towards the left).
    void Wheel(Vector2 world, float steps, bool sideways = false);
    void KeyReleased(Key key);
    // Text for the focused text field (none: dropped).
    void TextInput(const std::string& text);
    void TextComposing(const std::string& text);
    void TextEdit(TextEditKey key, bool shift);
    // Whether a text field has the keyboard.
    static bool TextInputWanted();
    // The press ends without a click (the window lost the mouse).
    void Cancel();

    bool pressed() const { return pressed_; }
    bool dragging() const { return dragging_; }
    PointerInput& pointer() { return pointer_; }

  private:
    Scene& scene_;
    PointerInput pointer_;
    float dragThreshold_;
    bool pressed_ = false;
    bool dragging_ = false;
    Vector2 downAt_;
    Vector2 lastAt_;
};

}  // namespace kavlo
