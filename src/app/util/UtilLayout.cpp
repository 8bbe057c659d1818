#include "app/util/Util.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"

namespace kavlo {

void Util::RefreshLayout() {
    Scene* scene = Scene::Active();
    if (!scene) return;
    Canvas::ForceUpdateCanvases(*scene);
    for (ContentSizeFitter* fitter : scene->FindObjectsOfType<ContentSizeFitter>()) {
        fitter->SetEnabled(false);
        Canvas::ForceUpdateCanvases(*scene);
        fitter->SetEnabled(true);
        Canvas::ForceUpdateCanvases(*scene);
    }
}

}  // namespace kavlo
