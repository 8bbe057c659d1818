#pragma once

#include "platform/scene/Component.h"

namespace kavlo {

class Scene;

// The root of a UI tree: its rectangle is the reference canvas (a phone-shaped portrait of
// 390 x 844 points by default; the renderer scales it to the window). Canvases are drawn in
// ascending sortingOrder, then in scene order. Every frame ends with a layout pass over all
// canvases; ForceUpdateCanvases runs it at once.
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
    // Makes every canvas of `scene` `width` points wide (the height stays), inactive ones and
    // templates included, so that canvases cloned from them later are as wide too (a canvas
    // made anew afterwards starts at its own width). The next layout pass places everything on
    // them anew.
    static void SetWidth(Scene& scene, float width);

    // The layout pass over every canvas of the active scene (or of `scene`).
    static void ForceUpdateCanvases();
    static void ForceUpdateCanvases(Scene& scene);
    // Layout passes over every canvas of `scene` until a pass moves nothing (content-size fitters
    // and the groups around them settled), at most kSettlePasses. When it returns, everything is
    // laid out; the passes it takes do not grow with the number of fitters.
    static constexpr int kSettlePasses = 8;
    static int SettleCanvases(Scene& scene);
    // Installs the per-frame layout pass on the scene (once).
    static void InstallLayoutPass(Scene& scene);
};

}  // namespace kavlo
