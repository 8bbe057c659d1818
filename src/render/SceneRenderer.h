#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/scene/RunContext.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Geometry.h"
#include "render/PixelRect.h"

namespace kavlo {

class RectTransform;
class Scene;

// Draws every canvas of a scene (in PointerInput::CanvasRoots order) into a pixel buffer with
// cairo and pango, at a scale factor: at 2x the 390 x 844 point canvas is 780 x 1688 pixels.
// World space is y up; the buffer's rows go top to bottom.
//
// What is drawn: images (a sprite's texture scaled into the rectangle, or fitted with
// preserveAspect; tinted by colour times the material's "_Color"; cut to fillAmount when
// filled; rounded by cornerRadius; a colour rectangle without a sprite, a neutral placeholder
// for a sprite without usable pixels) and texts (DejaVu fonts, wrapping, ellipsis, alignment,
// bold and italic), under canvas-group alpha multiplied down the tree and RectMask2D clipping.
// Inactive objects and disabled graphics are skipped.
//
// The buffer keeps the last drawing, and Render redraws only what differs from it: it walks the
// scene into a display list and compares each item with the last drawing's (see DamageFinder).
// Each item that is new, gone, changed or restacked damages the pixels it may paint, at its old
// and its new place; the damage is cleared and every item reaching into it drawn again, which
// gives the same pixels as drawing the whole buffer. When much of a clipped area moved by a
// whole number of pixels (a scroll), its retained pixels are moved and only what the move
// uncovered or changed is drawn (see ScrollFinder). A frame where nothing changed costs the walk
// and nothing else. Textures are known by identity, not by content: a new picture is a new
// texture object (see Texture). Main thread only.
class SceneRenderer {
  public:
    struct Options {
        float canvasWidth = Canvas::kReferenceWidth;
        float canvasHeight = Canvas::kReferenceHeight;
        float scale = 1;
        Color clearColor = Color::Black();
    };
    // A pixel with straight (not premultiplied) alpha.
    struct Rgba {
        uint8_t r = 0, g = 0, b = 0, a = 0;
        bool operator==(const Rgba&) const = default;
    };
    // What the last Render call found and did.
    struct Stats {
        bool drew = false;            // the buffer was redrawn (in part or whole)
        long long damagedPixels = 0;  // pixels the last drawing redrew
        long long moved = 0;          // pixels it moved instead (a scroll), 0 when none
        size_t items = 0;             // display items in the scene (after clipping whole subtrees)
        size_t drawn = 0;             // items drawn (not outside their clip)
        size_t layouts = 0;           // laid-out texts in the cache
        size_t textures = 0;          // textures in the cache
    };

    SceneRenderer();
    explicit SceneRenderer(Options options);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Pixels per canvas point; resizes the buffer to round(canvas size x scale).
    void SetScale(float scale);
    float scale() const;
    // The canvas in points (the reference canvas by default).
    Vector2 canvasSize() const;
    // A canvas of `size` points; resizes the buffer and redraws next time.
    void SetCanvasSize(Vector2 size);
    void SetClearColor(Color color);

    // Draws the scene when it changed since the last drawing (or after Invalidate, SetScale).
    // Returns whether it drew. Does not run the layout pass: frames do (or ForceUpdateCanvases).
    bool Render(const Scene& scene);
    // The next Render draws whatever it finds (after the window was uncovered, say).
    void Invalidate();
    // Drops the laid-out texts and the converted textures, and redraws next time: for a texture
    // whose pixels were changed in place, which the change check cannot see.
    void ClearCaches();
    const Stats& stats() const;
    // The rectangles the last drawing changed, redrawn or moved (the whole buffer after a resize
    // or Invalidate), and
    // the number of drawings so far: a copy of the buffer that holds drawing N - 1 is brought to
    // drawing N by copying these rectangles.
    const std::vector<PixelRect>& damage() const;
    uint64_t drawings() const;

    // The buffer: cairo's ARGB32, premultiplied, one native-endian 32-bit word per pixel
    // (0xAARRGGBB), rows `stride` bytes apart, top row first.
    int width() const;
    int height() const;
    int stride() const;
    const uint8_t* data() const;
    Rgba PixelAt(int x, int y) const;
    // Writes the buffer as a PNG file. Throws std::runtime_error when it cannot.
    void WritePng(const std::filesystem::path& file) const;

    // Measures texts with this renderer's fonts, as it lays them out; keeps working after the
    // renderer is gone.
    TextMeasurer Measurer() const;
    // Hands Measurer() to the scene's run context: its layout pass measures texts as they are
    // drawn. Before the scene's first layout.
    void MeasureTextsOf(Scene& scene) const;

    // World point (y up) to buffer pixel coordinates (y down), and back.
    Vector2 WorldToPixel(Vector2 world) const;
    Vector2 PixelToWorld(Vector2 pixel) const;

    // The world rectangle of a child whose parent's world rectangle and world scale are given:
    // RectTransform::WorldRect computed top-down, as the renderer walks the tree.
    static Rect ChildWorldRect(const RectTransform& rt, Rect parentWorld, Vector2 parentScale);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kavlo
