#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene/Scene.h"
#include "platform/ui/Geometry.h"
#include "render/CanvasViewport.h"
#include "render/TextEditKey.h"
#include "render/WindowSizeStore.h"

namespace kavlo {

class SceneRenderer;

// What the window reports, in window units (y down from the top-left).
struct WindowEvent {
    enum class Type {
        Quit,         // closed, or Ctrl+Q
        PointerDown,  // left button (or a finger) pressed
        PointerMove,  // moved while pressed
        PointerUp,
        PointerLost,  // the window lost the pointer in the middle of a press
        Wheel,        // `steps` wheel steps (positive: up, or left when `sideways`) at `position`
        KeyReleased,  // `key` released
        Minimized,
        Restored,
        Resized,
        Exposed,        // needs its picture again
        TextInput,      // `text` typed, committed by the input method, or pasted
        TextComposing,  // `text` being composed by the input method ("" when it ends)
        TextEdit,       // `edit` on the focused text field, `shift` held
        BringForward,   // another process asked for the window (PostBringForward)
        WakeUp,         // work was posted for the main thread (PostWakeUp)
    };
    Type type = Type::Quit;
    Vector2 position;
    float steps = 0;
    bool sideways = false;  // a horizontal wheel, or the wheel with Shift
    Key key = Key::Escape;
    std::string text;
    TextEditKey edit = TextEditKey::Backspace;
    bool shift = false;
};

// The desktop window (SDL2): resizable, HiDPI aware, shows the renderer's buffer scaled to fit
// and centred, and reports input as WindowEvents. Main thread only.
class Window {
  public:
    struct Options {
        std::string title = "Kavlo";
        // The size to open with, in window units; none: phone-shaped, fitted to the screen.
        std::optional<WindowSizeStore::Size> size;
        // The phone-shaped reference canvas: the default window's shape; other windows show a
        // canvas of their own size in points (CanvasViewport::CanvasFor).
        Vector2 canvasSize{390, 844};
        // How the desktop knows the window: the X11 class (its desktop entry's StartupWMClass)
        // and the Wayland app id (the desktop entry's id); "" leaves SDL's default.
        std::string x11Class;
        std::string appId;
        // The window's icon (_NET_WM_ICON on X11): iconSize x iconSize pixels, 0xAARRGGBB words
        // with straight alpha, row by row; none when empty.
        std::vector<uint32_t> icon;
        int iconSize = 0;
    };

    // Whether a window can be opened here: "" when it can, else the reason (no display set, or
    // SDL's video start-up failed).
    static std::string CheckDisplay();

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Throws std::runtime_error with SDL's message when the window cannot be made.
    void Open(const Options& options);
    // Text input (and the input method) on or off: on while a text field has the keyboard.
    // While on, the editing keys go to the field and not to the screens.
    void SetTextInput(bool on);

    // The next event if one is waiting.
    bool Poll(WindowEvent& event);
    // Sleeps until an event arrives or `timeoutMs` passed (negative: no limit); true with an
    // event.
    bool Wait(WindowEvent& event, int timeoutMs);

    // The canvas the window shows now and where it sits.
    CanvasViewport Viewport() const;
    // Shows the renderer's buffer at the viewport, black around it.
    void Present(const SceneRenderer& renderer);
    // The window's size in window units.
    WindowSizeStore::Size Size() const;

    // Asks the open window, from any thread, to come forward: a BringForward event wakes its
    // loop. `activation` is the launcher's token for the request (an X11 startup id or a
    // Wayland activation token, handed on by `kavlo open`; "" for none), which lets the desktop
    // give the window the focus. Does nothing while no window is open.
    static void PostBringForward(const std::string& activation = "");
    // Wakes the open window's loop from any thread with a WakeUp event (one at a time: while one
    // is unread, more add nothing). Does nothing while no window is open.
    static void PostWakeUp();
    // Asks the open window's loop, from any thread, to end (a Quit event). Does nothing while no
    // window is open.
    static void PostQuit();
    // Restores the window if it is minimised and raises it above the others, with the focus,
    // under the activation token of the last PostBringForward.
    void Raise();
    // Device pixels per window unit on X11 (X11Desktop::Scale); 1 elsewhere, where SDL's own
    // high-density support applies.
    float deviceScale() const;
    // Puts `text` on the desktop's clipboard through the window system (X11 and Wayland alike).
    // Main thread; false (with why, for an error line) while no window is open or SDL refuses.
    static bool SetClipboardText(const std::string& text, std::string& why);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kavlo
