#pragma once

#include "platform/scene/Component.h"
#include "platform/ui/Tracked.h"

namespace kavlo {

// Sizes its object's rectangle to the preferred size of its content (the layout group or text on
// the same object), per axis. Screens switch it off and on to force a rebuild.
class ContentSizeFitter final : public ComponentBase<ContentSizeFitter> {
  public:
    enum class FitMode { Unconstrained, PreferredSize };
    Tracked<FitMode, ContentSizeFitter> horizontalFit{this, FitMode::Unconstrained};
    Tracked<FitMode, ContentSizeFitter> verticalFit{this, FitMode::Unconstrained};

    uint32_t LayoutTraits() const override { return kLayoutRead; }
};

// Keeps its object's rectangle at one aspect ratio (width / height).
// EnvelopeParent: covers the parent completely, reaching beyond it on one axis where the
// proportions differ. FitInParent: the largest such rectangle inside the parent.
class AspectRatioFitter final : public ComponentBase<AspectRatioFitter> {
  public:
    enum class AspectMode {
        None,
        WidthControlsHeight,
        HeightControlsWidth,
        FitInParent,
        EnvelopeParent
    };
    Tracked<AspectMode, AspectRatioFitter> aspectMode{this, AspectMode::None};
    Tracked<float, AspectRatioFitter> aspectRatio{this, 1};

    uint32_t LayoutTraits() const override { return kLayoutRead | kOwnsPlacement; }
};

}  // namespace kavlo
