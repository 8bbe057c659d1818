#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace kavlo::test {

// What the X server shows in an SDL window: `width` x `height` pixels from its top-left corner,
// each 0xRRGGBB, row by row. Empty when the window is not on X11 or cannot be read.
std::vector<uint32_t> WindowPixels(SDL_Window* window, int width, int height);

}  // namespace kavlo::test
