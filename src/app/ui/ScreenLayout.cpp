/*
 * Makes content-size fitters settle one at a time: each off and on switch is followed by a canvas
 * update, so later fitters meet an already updated layout.
 */
#include "app/ui/ScreenLayout.h"

#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"

namespace kavlo {

void ScreenLayout::Refresh(SceneObject& screen) {
    Scene& scene = screen.scene();
    for (ContentSizeFitter* fitter : screen.GetComponentsInChildren<ContentSizeFitter>(false)) {
        fitter->SetEnabled(false);
        Canvas::ForceUpdateCanvases(scene);
        fitter->SetEnabled(true);
        Canvas::ForceUpdateCanvases(scene);
    }
}

}  // namespace kavlo
