#pragma once

#include <string>

namespace kavlo::test {

// What a window manager does when the reader clicks a window's close button: the window
// (its X id in decimal or hex) on `display` is asked to close (WM_DELETE_WINDOW). False when
// the display cannot be opened. Xlib stays in its own file: its macros clash with our names.
bool CloseWindow(const std::string& display, const std::string& window);

}  // namespace kavlo::test
