/*
 * Reads the desktop's scale settings and speaks the X11 startup notification protocol. Scale
 * collects the environment variable and the X resources over a short-lived connection of its own,
 * then leaves the choice to ScaleFrom, which works on plain strings and needs no display.
 * MarkStartup and EndStartup instead use the caller's open connection and leave it open; both
 * return at once for an empty id or a null display.
 */
#include "render/X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kavlo {

float X11Desktop::ScaleFrom(const std::string& gdkScale, const std::string& resources) {
    if (!gdkScale.empty()) {
        char* end = nullptr;
        const long scale = std::strtol(gdkScale.c_str(), &end, 10);
        // The number must reach the end of the text and lie in 1 to 8: "1.5", "2x", "0" and "9"
        // all fall through to the resources.
        if (*end == '\0' && scale >= 1 && scale <= 8) return static_cast<float>(scale);
    }
    std::istringstream lines(resources);
    for (std::string line; std::getline(lines, line);) {
        static constexpr std::string_view key = "Xft.dpi:";
        if (line.compare(0, key.size(), key) != 0) continue;
        const double dpi = std::atof(line.c_str() + key.size());
        // atof gives 0 for text that is not a number, so such a line also ends here; the first
        // Xft.dpi line decides and later ones are not read.
        if (dpi <= 0) return 1;
        // Rounds to quarters before clamping: 110 dpi gives 110 / 96 * 4 = 4.58, rounded to 5, so
        // 1.25; 72 dpi gives 0.75, raised to 1.
        return std::clamp(static_cast<float>(std::round(dpi / 96 * 4) / 4), 1.0f, 8.0f);
    }
    return 1;
}

float X11Desktop::Scale(const char* displayName) {
    const char* gdk = std::getenv("GDK_SCALE");
    std::string resources;
    if (Display* display = XOpenDisplay(displayName)) {
        // The string belongs to the display connection, so it is copied before XCloseDisplay frees
        // it.
        if (const char* text = XResourceManagerString(display)) resources = text;
        XCloseDisplay(display);
    }
    return ScaleFrom(gdk ? gdk : "", resources);
}

namespace {

// The startup-notification text "remove: ID=..." with the id quoted as that message format
// wants (a backslash before every space, quote and backslash).
std::string RemoveMessage(const std::string& id) {
    std::string text = "remove: ID=";
    for (char c : id) {
        if (c == ' ' || c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text;
}

}  // namespace

void X11Desktop::MarkStartup(void* displayHandle, unsigned long window,
                             const std::string& startupId) {
    if (startupId.empty() || !displayHandle) return;
    Display* display = static_cast<Display*>(displayHandle);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // With format 8 the length counts bytes, and the terminating NUL is left out.
    XChangeProperty(display, window, XInternAtom(display, "_NET_STARTUP_ID", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(startupId.data()),
                    static_cast<int>(startupId.size()));
    XFlush(display);
}

void X11Desktop::EndStartup(void* displayHandle, const std::string& startupId) {
    if (startupId.empty() || !displayHandle) return;
    Display* display = static_cast<Display*>(displayHandle);

    // The message goes in pieces of 20 bytes, the first of type _NET_STARTUP_INFO_BEGIN, the
    // rest _NET_STARTUP_INFO, from a window of our own; the text ends with its NUL.
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    // Keeps the window manager from managing this helper window, which is never mapped and only
    // identifies the sender.
    attributes.override_redirect = True;
    const Window sender = XCreateWindow(display, root, -100, -100, 1, 1, 0, CopyFromParent,
                                        InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
    const std::string text = RemoveMessage(startupId);
    const size_t length = text.size() + 1;
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    // A plain id of 30 characters makes 11 + 30 + 1 = 42 bytes, sent as pieces of 20, 20 and 2;
    // the zeroed event pads the last one. Every piece carries the same sender window, which ties
    // them together.
    for (size_t at = 0; at < length; at += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = sender;
        event.xclient.message_type = at == 0 ? begin : more;
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, text.c_str() + at, std::min<size_t>(20, length - at));
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    XDestroyWindow(display, sender);
    XFlush(display);
}

}  // namespace kavlo
