#pragma once

#include <string>

namespace kavlo {

// What the window does on an X11 desktop that SDL leaves out: the screen's density as the
// desktop sets it, and the end of the launcher's startup notification. Main thread.
struct X11Desktop {
    // Device pixels per window unit: GDK_SCALE when set (a whole number from 1), else the
    // X resources' Xft.dpi over 96 (to a quarter, from 1), else 1. `display` is the X display's
    // name (null: $DISPLAY); an X server that cannot be reached gives 1.
    static float Scale(const char* display = nullptr);
    // The scale from the two settings themselves ("" for unset), as Scale reads them.
    static float ScaleFrom(const std::string& gdkScale, const std::string& resources);

    // The startup notification `startupId` (from the launcher's DESKTOP_STARTUP_ID, or handed
    // on by `kavlo open`) on the window: its _NET_STARTUP_ID, set before the window is mapped
    // or raised, by which the window manager matches it to the launch (and may give the focus).
    // `display` and `window` are the Xlib Display* and Window of SDL's window. Nothing for "".
    static void MarkStartup(void* display, unsigned long window, const std::string& startupId);
    // Tells the launcher that the window has appeared (a "remove" message on the root window),
    // so its busy cursor ends. Nothing for "".
    static void EndStartup(void* display, const std::string& startupId);
};

}  // namespace kavlo
