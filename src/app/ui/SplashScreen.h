#pragma once

#include "platform/scene/Component.h"

namespace kavlo {

// The start-up overlay. Its object also carries the ImageFade that fades it out.
class SplashScreen : public ComponentBase<SplashScreen> {
  public:
    // Starts the fade-out of the ImageFade on this object (nothing when there is none).
    void Hide();
};

}  // namespace kavlo
