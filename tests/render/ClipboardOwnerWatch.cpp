/*
 * Opens a separate connection to an X server and waits there for a new owner of the CLIPBOARD
 * selection. The constructor subscribes through XFixes or leaves a reason in why_, in which case
 * WaitForNewOwner returns false at once. Notifications queue up on the connection, so an owner set
 * between construction and the wait still counts.
 */
#include "ClipboardOwnerWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

namespace kavlo::test {

struct ClipboardOwnerWatch::Connection {
    Display* display = nullptr;
    int fixesEvent = 0;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

ClipboardOwnerWatch::ClipboardOwnerWatch(const std::string& display)
    : x_(std::make_unique<Connection>()) {
    x_->display = XOpenDisplay(display.c_str());
    if (!x_->display) {
        why_ = "cannot connect to the X server on " + display;
        return;
    }
    int fixesError = 0;
    if (!XFixesQueryExtension(x_->display, &x_->fixesEvent, &fixesError)) {
        why_ = "the X server on " + display + " has no XFixes";
        return;
    }
    const Atom clipboard = XInternAtom(x_->display, "CLIPBOARD", False);
    XFixesSelectSelectionInput(x_->display, DefaultRootWindow(x_->display), clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    XSync(x_->display, False);  // watching before anything else is asked of the server
}

ClipboardOwnerWatch::~ClipboardOwnerWatch() = default;

bool ClipboardOwnerWatch::WaitForNewOwner(std::chrono::milliseconds limit) {
    if (!why_.empty()) return false;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    for (;;) {
        // Drained before polling: events Xlib has already read into its own queue no longer make
        // the socket readable.
        while (XPending(x_->display)) {
            XEvent e;
            XNextEvent(x_->display, &e);
            if (e.type == x_->fixesEvent + XFixesSelectionNotify &&
                reinterpret_cast<XFixesSelectionNotifyEvent&>(e).owner != None)
                return true;
        }
        // Worked out anew each round, so unrelated events cannot stretch the limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd readable{ConnectionNumber(x_->display), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(left));
    }
}

}  // namespace kavlo::test
