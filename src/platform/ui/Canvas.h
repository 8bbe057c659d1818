#pragma once

#include "platform/scene/Component.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class Scene;

// The root of a UI tree: its rectangle is the reference canvas (a phone-shaped portrait of
// 390 x 844 points by default; the renderer scales it to the window). Canvases are drawn in
// ascending sortingOrder, then in scene order. Every frame ends with the layout of what changed
// under the canvases (LayoutPass, marked passes until they settle); ForceUpdateCanvases runs it
// at once.
class Canvas final : public ComponentBase<Canvas> {
  public:
    static constexpr float kReferenceWidth = 390;
    static constexpr float kReferenceHeight = 844;

    float width = kReferenceWidth;
    float height = kReferenceHeight;
    int sortingOrder = 0;

    void Awake() override;
    // Sizes the canvas's rectangle (also called by Awake).
    void Fit();
    // Makes every canvas of `scene` `size` points large, inactive ones and templates included,
    // so that canvases cloned from them later are as large too (a canvas made anew afterwards
    // starts at its own size). The next layout pass places everything on them anew.
    static void SetSize(Scene& scene, Vector2 size);

    // Lays out what changed under every canvas of the active scene (or of `scene`), settled:
    // the same as SettleCanvases.
    static void ForceUpdateCanvases();
    static void ForceUpdateCanvases(Scene& scene);
    // Marked layout passes over the canvases of `scene` until a pass leaves nothing marked
    // (content-size fitters and the groups around them settled), at most kSettlePasses; returns
    // the passes. When it returns, everything is laid out; each pass does only what the changes
    // marked, and the passes do not grow with the number of fitters.
    static constexpr int kSettlePasses = 8;
    static int SettleCanvases(Scene& scene);
    // Whether a change since the last layout waits to be laid out (a frame is needed for it).
    // O(roots).
    static bool NeedsLayout(const Scene& scene);
    // Installs the per-frame layout pass on the scene (once).
    static void InstallLayoutPass(Scene& scene);
};

}  // namespace kavlo
