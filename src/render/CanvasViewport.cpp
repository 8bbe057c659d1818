/*
 * Relates three spaces: window units, drawable pixels and canvas points with y up. CanvasFor
 * chooses a canvas size for a drawable, Fit turns a canvas size into a scale and a centred pixel
 * rectangle, and the two mapping methods read the fields Fit filled. Both mappings go through
 * drawable pixels and undo each other.
 */
#include "render/CanvasViewport.h"

#include <algorithm>
#include <cmath>

namespace kavlo {

CanvasViewport CanvasViewport::Fit(Vector2 canvasSize, int windowWidth, int windowHeight,
                                   int drawableWidth, int drawableHeight) {
    CanvasViewport v;
    v.canvas = canvasSize;
    // A drawable of zero size counts as one pixel, so neither the scale nor the unit ratios become
    // zero; the mappings divide by them.
    drawableWidth = std::max(1, drawableWidth);
    drawableHeight = std::max(1, drawableHeight);
    v.pixelsPerWindowUnitX = windowWidth > 0 ? static_cast<float>(drawableWidth) / windowWidth : 1;
    v.pixelsPerWindowUnitY =
        windowHeight > 0 ? static_cast<float>(drawableHeight) / windowHeight : 1;
    if (canvasSize.x <= 0 || canvasSize.y <= 0) return v;
    // The tighter side decides: a 400 x 800 canvas in 1600 x 800 pixels gets min(4, 1) = 1 and x =
    // (1600 - 400) / 2 = 600.
    v.scale = std::min(drawableWidth / canvasSize.x, drawableHeight / canvasSize.y);
    // Sized as the renderer sizes its buffer for this scale.
    v.width = std::max(1, static_cast<int>(std::lround(canvasSize.x * v.scale)));
    v.height = std::max(1, static_cast<int>(std::lround(canvasSize.y * v.scale)));
    v.x = (drawableWidth - v.width) / 2;
    v.y = (drawableHeight - v.height) / 2;
    return v;
}

Vector2 CanvasViewport::CanvasFor(Vector2 reference, int drawableWidth, int drawableHeight,
                                  float pixelsPerPoint) {
    if (drawableWidth <= 0 || drawableHeight <= 0 || reference.x <= 0 || reference.y <= 0 ||
        !(pixelsPerPoint > 0))
        return reference;
    const float wide = drawableWidth / pixelsPerPoint;
    const float high = drawableHeight / pixelsPerPoint;
    const float minHeight = std::min(kMinHeight, reference.y);
    // Points per canvas point: 1, or less where the window is too small for the screens.
    const float shrink = std::min({1.0f, wide / reference.x, high / minHeight});
    const float height = std::max(minHeight, std::round(high / shrink));
    // The upper bound is never below reference.x, as std::clamp needs its bounds in order.
    float width = std::clamp(std::round(wide / shrink), reference.x,
                             std::max(reference.x, height * kMaxAspect));
    if (width - reference.x < 2) width = reference.x;
    return {width, height};
}

Vector2 CanvasViewport::WindowToWorld(Vector2 window) const {
    const float px = window.x * pixelsPerWindowUnitX - x;
    const float py = window.y * pixelsPerWindowUnitY - y;
    return {px / scale, canvas.y - py / scale};
}

Vector2 CanvasViewport::WorldToWindow(Vector2 world) const {
    const float px = world.x * scale + x;
    const float py = (canvas.y - world.y) * scale + y;
    return {px / pixelsPerWindowUnitX, py / pixelsPerWindowUnitY};
}

}  // namespace kavlo
