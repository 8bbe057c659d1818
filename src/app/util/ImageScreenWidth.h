#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class RectTransform;

// Gives its rectangle the width of a reference rectangle once, when it starts.
class ImageScreenWidth : public ComponentBase<ImageScreenWidth> {
  public:
    Ref<RectTransform> referenceRect;
    void Start() override;
};

}  // namespace kavlo
