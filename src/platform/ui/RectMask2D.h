#pragma once

#include "platform/scene/Component.h"

namespace kavlo {

// Clips drawing and pointer input of everything below it to its own rectangle (scroll viewports).
class RectMask2D : public ComponentBase<RectMask2D> {};

}  // namespace kavlo
