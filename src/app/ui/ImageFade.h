#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"

namespace kavlo {

class CanvasGroup;

// Fades a canvas group out and then deactivates its own object. After `delay` seconds the
// group's alpha takes the remaining fade time in seconds, from `duration` down to 0, one step a
// frame; an alpha of 1 or more is fully opaque, so with a duration above 1 the overlay turns
// clear only over the last second.
class ImageFade : public ComponentBase<ImageFade> {
  public:
    Ref<CanvasGroup> img;
    float duration = 2;
    float delay = 3;

    // Starts the fade-out on this component.
    void FadeAway();
    // The fade-out routine itself (SplashScreen starts it too).
    Routine FadeOut();
};

}  // namespace kavlo
