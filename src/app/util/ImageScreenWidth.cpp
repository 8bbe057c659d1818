/*
 * Sets this object's own rectangle to the reference's current width once at start, leaving its
 * height value unchanged.
 */
#include "app/util/ImageScreenWidth.h"

#include "platform/scene/SceneObject.h"
#include "platform/ui/RectTransform.h"

namespace kavlo {

void ImageScreenWidth::Start() {
    if (!referenceRect) return;
    auto* own = object().GetComponent<RectTransform>();
    if (!own) return;
    own->sizeDelta = {referenceRect->rect().width, own->sizeDelta.y};
}

}  // namespace kavlo
