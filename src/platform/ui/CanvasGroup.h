#pragma once

#include "platform/scene/Component.h"

namespace kavlo {

// Fades a whole subtree: its alpha multiplies every graphic below it (1 or more is opaque).
// `blocksRaycasts` false lets pointer input pass through the subtree; `interactable` false makes
// its controls ignore clicks.
class CanvasGroup : public ComponentBase<CanvasGroup> {
  public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
};

}  // namespace kavlo
