#pragma once

#include "platform/ui/Geometry.h"

namespace kavlo {

// Where the canvas sits in a window: scaled to fit the window's drawable pixels and centred
// (with bars where the shapes differ; CanvasFor picks a canvas of the window's shape), and how
// window positions map to canvas world points. A window has a size in its own units (where the
// mouse is reported) and a drawable size in pixels; they differ on HiDPI screens.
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

    // The widest canvas shape, width to height: wider windows show bars at the sides.
    static constexpr float kMaxAspect = 3;
    // The canvas a window of this drawable size shows: the reference canvas's height, and as
    // wide as the window's shape in whole points, from the reference width (a phone-shaped or
    // narrower window, which shows bars above and below) to kMaxAspect times the height. Within
    // two points of the reference width it is the reference width, so that a window opened in
    // the phone shape, whose size is rounded to whole units, shows the phone's canvas.
    static Vector2 CanvasFor(Vector2 reference, int drawableWidth, int drawableHeight);

    // A window position (units, y down from the top-left) as a canvas world point (y up).
    Vector2 WindowToWorld(Vector2 window) const;
    // A canvas world point as a window position.
    Vector2 WorldToWindow(Vector2 world) const;

    bool operator==(const CanvasViewport&) const = default;
};

}  // namespace kavlo
