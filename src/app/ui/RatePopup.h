#pragma once

#include "platform/scene/Component.h"

namespace kavlo {

// The prompt that asks for a store rating (cloned by AppManager's Review). Both buttons close it.
class RatePopup : public ComponentBase<RatePopup> {
  public:
    // Stores "review" = 1 (no more prompts), opens the store page, closes the prompt.
    void RateNow();
    // Closes the prompt; nothing is stored, so it comes again at the next Review.
    void Later();
    // Escape, while the prompt is the top-most layer, is "Later".
    void Update(float deltaTime) override;
};

}  // namespace kavlo
