#include "platform/ui/Canvas.h"

#include <algorithm>

#include "platform/scene/Scene.h"
#include "platform/ui/LayoutPass.h"
#include "platform/ui/RectTransform.h"

namespace kavlo {

void Canvas::Awake() {
    Fit();
    InstallLayoutPass(scene());
}

void Canvas::Fit() {
    auto* rt = object().GetComponent<RectTransform>();
    if (!rt) rt = &object().AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->pivot = {0, 0};
    rt->anchoredPosition = {0, 0};
    rt->sizeDelta = {width, height};
}

void Canvas::ForceUpdateCanvases() {
    if (Scene* scene = Scene::Active()) ForceUpdateCanvases(*scene);
}

void Canvas::ForceUpdateCanvases(Scene& scene) {
    for (auto* canvas : scene.FindObjectsOfType<Canvas>())
        if (canvas->object().parent() == nullptr || !canvas->object().parent()->GetComponentInParent<Canvas>())
            LayoutPass::Run(canvas->object());
}

void Canvas::InstallLayoutPass(Scene& scene) {
    scene.AddFrameHookOnce("ui.layout", [&scene] { ForceUpdateCanvases(scene); });
}

}  // namespace kavlo
