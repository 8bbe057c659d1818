#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

namespace {

void ResizeCanvases(SceneObject& object, float width) {
    for (Canvas* canvas : object.GetComponents<Canvas>()) {
        canvas->width = width;
        canvas->Fit();
    }
    object.ForEachLiveChild([width](SceneObject& child) { ResizeCanvases(child, width); });
}

}  // namespace

void Canvas::SetWidth(Scene& scene, float width) {
    for (SceneObject* root : scene.roots()) ResizeCanvases(*root, width);
    for (SceneObject* hidden : scene.hiddenObjects()) ResizeCanvases(*hidden, width);
}

void Canvas::ForceUpdateCanvases() {
    if (Scene* scene = Scene::Active()) ForceUpdateCanvases(*scene);
}

void Canvas::ForceUpdateCanvases(Scene& scene) {
    for (auto* canvas : scene.FindObjectsOfType<Canvas>())
        if (canvas->object().parent() == nullptr ||
            !canvas->object().parent()->GetComponentInParent<Canvas>())
            LayoutPass::Run(canvas->object());
}

namespace {

std::vector<SceneObject*> RootCanvases(Scene& scene) {
    std::vector<SceneObject*> roots;
    for (auto* canvas : scene.FindObjectsOfType<Canvas>())
        if (canvas->object().parent() == nullptr ||
            !canvas->object().parent()->GetComponentInParent<Canvas>())
            roots.push_back(&canvas->object());
    return roots;
}

uint64_t FingerprintOf(const std::vector<SceneObject*>& roots) {
    uint64_t hash = 0;
    for (auto* root : roots) hash = hash * 31 + LayoutPass::Fingerprint(*root);
    return hash;
}

}  // namespace

int Canvas::SettleCanvases(Scene& scene) {
    const auto roots = RootCanvases(scene);
    uint64_t before = FingerprintOf(roots);
    int passes = 0;
    while (passes < kSettlePasses) {
        for (auto* root : roots) LayoutPass::Run(*root);
        ++passes;
        const uint64_t after = FingerprintOf(roots);
        if (after == before) break;
        before = after;
    }
    return passes;
}

void Canvas::InstallLayoutPass(Scene& scene) {
    scene.AddFrameHookOnce("ui.layout", [&scene] { ForceUpdateCanvases(scene); });
}

}  // namespace kavlo
