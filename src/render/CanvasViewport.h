#pragma once

#include "platform/ui/Geometry.h"

namespace kavlo {

// Where the canvas sits in a window: scaled to fit the window's drawable pixels and centred
// (with bars where the shapes differ; CanvasFor picks a canvas of the window's size), and how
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
    // The lowest canvas the screens are laid out for: shorter windows draw it below 1x.
    static constexpr float kMinHeight = 600;
    // The canvas a window of this drawable size shows, where `pixelsPerPoint` drawable pixels
    // make one point at 1x (the desktop's density): the window's own size in whole points, so
    // the canvas is drawn at 1x and a bigger window shows more. A window narrower than the
    // reference width or lower than kMinHeight cannot show the screens at 1x: it shows the
    // canvas of its shape that is reference.x wide (or kMinHeight high), drawn below 1x, so it
    // is filled without bars. Within two points of the reference width the canvas is the
    // reference width, so that a window opened in the phone shape, whose size is rounded to
    // whole units, shows the phone's canvas. Wider than kMaxAspect times its height, the canvas
    // stops growing and bars show at the sides.
    static Vector2 CanvasFor(Vector2 reference, int drawableWidth, int drawableHeight,
                             float pixelsPerPoint = 1);

    // A window position (units, y down from the top-left) as a canvas world point (y up).
    Vector2 WindowToWorld(Vector2 window) const;
    // A canvas world point as a window position.
    Vector2 WorldToWindow(Vector2 world) const;

    bool operator==(const CanvasViewport&) const = default;
};

}  // namespace kavlo
