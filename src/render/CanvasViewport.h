#pragma once

#include "platform/ui/Geometry.h"

namespace kavlo {

// Where the canvas sits in a window: scaled to fit the window's drawable pixels and centred
// (letterboxed), and how window positions map to canvas world points. A window has a size in
// its own units (where the mouse is reported) and a drawable size in pixels; they differ on
// HiDPI screens.
struct CanvasViewport {
    float scale = 1;  // drawable pixels per canvas point
    int x = 0;        // the canvas's top-left corner in drawable pixels
    int y = 0;
    int width = 0;  // the canvas's size in drawable pixels
    int height = 0;
    float pixelsPerWindowUnitX = 1;
    float pixelsPerWindowUnitY = 1;
    Vector2 canvas;  // canvas size in points

    static CanvasViewport Fit(Vector2 canvasSize, int windowWidth, int windowHeight,
                              int drawableWidth, int drawableHeight);

    // A window position (units, y down from the top-left) as a canvas world point (y up).
    Vector2 WindowToWorld(Vector2 window) const;
    // A canvas world point as a window position.
    Vector2 WorldToWindow(Vector2 world) const;

    bool operator==(const CanvasViewport&) const = default;
};

}  // namespace kavlo
