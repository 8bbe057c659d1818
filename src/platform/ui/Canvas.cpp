/*
 * Gives each canvas a fixed rectangle and keeps the layout beneath canvases up to date. Awake
 * sizes the rectangle and hooks SettleCanvases into the scene's frames. A settling pass starts at
 * the marked roots, walks down to the first canvas on each path and hands it to LayoutPass. Passes
 * repeat because laying out one part can mark another.
 */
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
    // With both anchors on one point, sizeDelta is the rectangle's whole size, not a difference
    // from the parent's.
    rt->anchorMin = Vector2{0, 0};
    rt->anchorMax = Vector2{0, 0};
    rt->pivot = Vector2{0, 0};
    rt->anchoredPosition = Vector2{0, 0};
    rt->sizeDelta = Vector2{width, height};
}

namespace {

void ResizeCanvases(SceneObject& object, Vector2 size) {
    for (Canvas* canvas : object.GetComponents<Canvas>()) {
        canvas->width = size.x;
        canvas->height = size.y;
        canvas->Fit();
    }
    object.ForEachLiveChild([size](SceneObject& child) { ResizeCanvases(child, size); });
}

}  // namespace

void Canvas::SetSize(Scene& scene, Vector2 size) {
    for (SceneObject* root : scene.roots()) ResizeCanvases(*root, size);
    for (SceneObject* hidden : scene.hiddenObjects()) ResizeCanvases(*hidden, size);
}

void Canvas::ForceUpdateCanvases() {
    if (Scene* scene = Scene::Active()) ForceUpdateCanvases(*scene);
}

void Canvas::ForceUpdateCanvases(Scene& scene) { SettleCanvases(scene); }

namespace {

// Lays out what is marked under `object`, down to the canvases at the top of their trees.
void LayOutMarked(SceneObject& object, bool forced) {
    // Returns before any marks are taken, so an inactive object keeps its own.
    if (!object.IsAlive() || !object.activeSelf()) return;
    if (object.GetComponent<Canvas>()) {
        if (forced)
            LayoutPass::Run(object);
        else
            LayoutPass::RunMarked(object);
        // The walk stops here, so canvases nested deeper are not started separately.
        return;
    }
    // Above the canvases there is nothing to lay out: only the way down to them.
    const uint8_t marks = object.TakeLayoutMarks();
    object.TakePassMarks();
    // A subtree mark above the canvases reaches down through unmarked children too, and makes each
    // canvas found take the full Run instead of RunMarked.
    forced = forced || (marks & SceneObject::kLayoutSubtree);
    std::vector<SceneObject*> marked = object.TakeMarkedChildren();
    object.ForEachLiveChild([forced](SceneObject& child) {
        if (forced || child.layoutMarks()) LayOutMarked(child, forced);
    });
    object.KeepPassChildren(std::move(marked));
    object.TakePassChildren();
}

}  // namespace

bool Canvas::NeedsLayout(const Scene& scene) {
    bool any = false;
    scene.ForEachRoot([&any](const SceneObject& root) { any = any || root.layoutMarks() != 0; });
    return any;
}

int Canvas::SettleCanvases(Scene& scene) {
    int passes = 0;
    // Returns 0 when nothing is marked. Layout that keeps marking itself stops at the cap, and its
    // marks wait for the next call.
    while (passes < kSettlePasses && NeedsLayout(scene)) {
        scene.ForEachRoot([](SceneObject& root) {
            if (root.layoutMarks()) LayOutMarked(root, false);
        });
        ++passes;
    }
    return passes;
}

void Canvas::InstallLayoutPass(Scene& scene) {
    scene.AddFrameHookOnce("ui.layout", [&scene] { SettleCanvases(scene); });
}

}  // namespace kavlo
