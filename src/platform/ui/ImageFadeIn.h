#pragma once

#include "platform/scene/Component.h"

namespace kavlo {

// Raises an image's opacity linearly from 0 to `targetAlpha` over `duration` seconds, then
// switches itself off. Added by picture requests to the slot's object.
class ImageFadeIn : public ComponentBase<ImageFadeIn> {
  public:
    float duration = 0.4f;
    float targetAlpha = 1;

    void Begin(float seconds, float alpha);
    void Update(float deltaTime) override;
    // Every frame: it is on only while the fade runs.
    double NextUpdateDue() const override;

  private:
    float elapsed_ = 0;
};

}  // namespace kavlo
