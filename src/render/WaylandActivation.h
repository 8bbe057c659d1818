#pragma once

#include <string>

namespace kavlo {

// What the window does on a Wayland desktop that SDL leaves out: coming forward with the
// activation token a launcher handed over (xdg_activation_v1). SDL takes a token only for a
// window it is about to show, and raises a shown window with a token it asks for itself, which
// a compositor may refuse to a program the reader is not using; the token of the launcher, the
// second start or the notification the reader clicked is the one the compositor gave for that
// act. Main thread.
struct WaylandActivation {
    // Asks the compositor to activate `surface` (the wl_surface of SDL's window on `display`, its
    // wl_display) with `token`: the protocol's object is bound on a queue of its own, so SDL's
    // event queue never sees it, and the request is flushed before this returns. The compositor
    // answers nothing: an unknown or stale token is dropped by it. False, with `why`, when the
    // compositor offers no xdg_activation_v1 or the token is empty.
    static bool Activate(void* display, void* surface, const std::string& token, std::string& why);
};

}  // namespace kavlo
