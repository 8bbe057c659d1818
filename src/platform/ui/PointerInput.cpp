/*
 * Turns clicks, drags and wheel steps at a point into calls on the components under it. Raycast
 * finds the topmost object that takes pointer hits, and each gesture then climbs from there
 * through the parents to the first component that can handle it. That component's reaction is run
 * through the scene's Dispatch as input. A drag keeps its scroll view and its start and last
 * points between BeginDrag, DragTo and EndDrag, which must come in that order.
 */
#include "platform/ui/PointerInput.h"

#include <algorithm>

#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Toggle.h"

namespace kavlo {

namespace {

// Walks depth-first and overwrites the hit each time, so the last match wins: children over their
// parent, later siblings over earlier ones. The clip is passed by value, so a mask affects only
// its own object and what lies below it.
void Visit(SceneObject& object, Vector2 point, Rect clip, bool clipped, SceneObject*& hit) {
    if (!object.IsAlive() || !object.activeSelf()) return;
    // Leaves out the whole subtree, not just this object.
    if (auto* group = object.GetComponent<CanvasGroup>(); group && !group->blocksRaycasts) return;
    auto* rt = object.GetComponent<RectTransform>();
    if (rt) {
        const Rect r = rt->WorldRect();
        if (object.GetComponent<RectMask2D>()) {
            // Nested masks narrow each other: a point must lie inside each mask on the way down.
            clip = clipped ? clip.Intersect(r) : r;
            clipped = true;
        }
        const bool inside = r.Contains(point) && (!clipped || clip.Contains(point));
        if (inside) {
            for (auto* g : object.GetComponents<Graphic>())
                if (g->IsOn() && g->raycastTarget) hit = &object;
        }
    }
    // Children are visited even when the point is outside this object, since they may reach beyond
    // its rectangle.
    for (auto* child : object.LiveChildren()) Visit(*child, point, clip, clipped, hit);
}

// One group with interaction turned off, on the object or anywhere above it, is enough to disable
// it.
bool Interactable(const SceneObject& object) {
    for (const SceneObject* o = &object; o; o = o->parent())
        if (auto* group = o->GetComponent<CanvasGroup>(); group && !group->interactable)
            return false;
    return true;
}

ScrollRect* ScrollAbove(SceneObject* target) {
    for (SceneObject* o = target; o; o = o->parent())
        if (auto* s = o->GetComponent<ScrollRect>(); s && s->IsOn()) return s;
    return nullptr;
}

}  // namespace

std::vector<SceneObject*> PointerInput::CanvasRoots(const Scene& scene) {
    std::vector<SceneObject*> roots;
    for (auto* root : scene.roots())
        if (root->IsAlive() && root->activeSelf() && root->GetComponent<Canvas>())
            roots.push_back(root);
    // Canvases with equal order keep their order in the scene, which decides between them in
    // Raycast, where the later one wins.
    std::stable_sort(roots.begin(), roots.end(), [](SceneObject* a, SceneObject* b) {
        return a->GetComponent<Canvas>()->sortingOrder < b->GetComponent<Canvas>()->sortingOrder;
    });
    return roots;
}

SceneObject* PointerInput::Raycast(Vector2 point) const {
    SceneObject* hit = nullptr;
    for (auto* root : CanvasRoots(scene_)) {
        SceneObject* inCanvas = nullptr;
        Visit(*root, point, {}, false, inCanvas);
        // A canvas higher up covers a lower one only where it was actually hit; elsewhere the
        // earlier hit stands.
        if (inCanvas) hit = inCanvas;
    }
    return hit;
}

bool PointerInput::Click(Vector2 point) {
    SceneObject* target = Raycast(point);
    InputField* focused = InputField::Focused();
    for (SceneObject* o = target; o; o = o->parent()) {
        if (auto* field = o->GetComponent<InputField>(); field && field->IsOn()) {
            // A disabled control stops the climb, so the click does not pass through to a control
            // that contains it.
            if (!field->interactable || !Interactable(*o)) return false;
            // Focus itself blurs the field that was being edited, so no separate Blur is needed
            // here.
            scene_.Dispatch(field, DispatchPoint::Input, [field] { field->Focus(); });
            return true;
        }
        if (auto* button = o->GetComponent<Button>(); button && button->IsOn()) {
            if (!button->interactable || !Interactable(*o)) return false;
            // A tap on anything else ends the editing first (a "Link" button reads the field's
            // text as the reader left it).
            if (focused) focused->Blur();
            scene_.Dispatch(button, DispatchPoint::Input, [button] { button->Click(); });
            return true;
        }
        if (auto* toggle = o->GetComponent<Toggle>(); toggle && toggle->IsOn()) {
            if (!toggle->interactable || !Interactable(*o)) return false;
            scene_.Dispatch(toggle, DispatchPoint::Input, [toggle] { toggle->Click(); });
            return true;
        }
    }
    // Reached when no control was found on the way up, and also when the point hit nothing at all.
    if (focused) focused->Blur();
    return false;
}

void PointerInput::BeginDrag(Vector2 point) {
    // The view is chosen once, at the press, and keeps receiving the drag even when the pointer
    // moves off it.
    dragging_ = ScrollAbove(Raycast(point));
    dragStart_ = dragLast_ = point;
}

void PointerInput::DragTo(Vector2 point) {
    // Measured from the previous point rather than the start, so the scroll steps add up to the
    // whole drag.
    const Vector2 delta = point - dragLast_;
    dragLast_ = point;
    if (ScrollRect* scroll = dragging_.get())
        scene_.Dispatch(scroll, DispatchPoint::Input, [scroll, delta] { scroll->ScrollBy(delta); });
}

void PointerInput::EndDrag(Vector2 point) {
    // Applies the last stretch of movement before the page view, if there is one on the scroll
    // view's object, settles.
    DragTo(point);
    if (ScrollRect* scroll = dragging_.get()) {
        if (auto* snap = scroll->object().GetComponent<HorizontalScrollSnap>();
            snap && snap->IsOn()) {
            // The page view gets the whole sideways distance: a drag from x 300 to 120 gives -180.
            const float dragged = point.x - dragStart_.x;
            scene_.Dispatch(snap, DispatchPoint::Input,
                            [snap, dragged] { snap->EndDrag(dragged); });
        }
    }
    dragging_ = nullptr;
}

void PointerInput::Drag(Vector2 from, Vector2 to, int steps) {
    BeginDrag(from);
    // With 4 steps from 0 to 100 this moves to 25, 50 and 75, and EndDrag covers the rest. With 1
    // step or fewer the loop is empty and the drag is a single jump.
    for (int i = 1; i < steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        DragTo(from + (to - from) * t);
    }
    EndDrag(to);
}

bool PointerInput::Wheel(Vector2 point, float steps) {
    // The wheel turns the nearest view that scrolls vertically (a wheel over a sideways list moves
    // the page around it); only without one does it move the nearest sideways list.
    ScrollRect* sideways = nullptr;
    for (SceneObject* o = Raycast(point); o; o = o->parent()) {
        auto* s = o->GetComponent<ScrollRect>();
        if (!s || !s->IsOn()) continue;
        if (s->vertical) {
            scene_.Dispatch(s, DispatchPoint::Input, [s, steps] { s->Wheel(steps); });
            return true;
        }
        // The climb starts at the innermost object, so the first sideways view kept is the
        // nearest.
        if (s->horizontal && !sideways) sideways = s;
    }
    if (!sideways) return false;
    scene_.Dispatch(sideways, DispatchPoint::Input, [sideways, steps] { sideways->Wheel(steps); });
    return true;
}

bool PointerInput::WheelSideways(Vector2 point, float steps) {
    for (SceneObject* o = Raycast(point); o; o = o->parent()) {
        auto* s = o->GetComponent<ScrollRect>();
        // Views that scroll only vertically are passed over, so a sideways list around them can
        // still move.
        if (!s || !s->IsOn() || !s->horizontal) continue;
        // The distance is steps times the view's own sensitivity: 2 steps at a sensitivity of 30
        // scroll by 60.
        const Vector2 delta{steps * s->scrollSensitivity, 0};
        scene_.Dispatch(s, DispatchPoint::Input, [s, delta] { s->ScrollBy(delta); });
        return true;
    }
    return false;
}

}  // namespace kavlo
