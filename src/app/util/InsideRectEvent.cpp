/*
 * Polls two rectangles for overlap and fires an event only when the result differs from isInside.
 * Start fills in whichever rectangles the scene left unset; NextUpdateDue repeats the same
 * comparison to tell whether a frame is needed.
 */
#include "app/util/InsideRectEvent.h"

#include "app/util/RectTransformExtensions.h"
#include "platform/scene/Scene.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"

namespace kavlo {

void InsideRectEvent::Start() {
    if (!overlaping) overlaping = object().GetComponent<RectTransform>();
    if (!overlaped) {
        if (SceneObject* view = scene().Find("View"))
            overlaped = view->GetComponent<RectTransform>();
    }
}

void InsideRectEvent::Update(float deltaTime) {
    // The frame that completes the delay still returns; the next one tests. With delayTime 0.5 and
    // frames of 0.25, two frames accumulate and the third tests.
    if (time < delayTime) {
        time += deltaTime;
        return;
    }
    time = 0;
    if (!overlaping || !overlaped) return;
    const bool overlap = RectTransformExtensions::WorldSpaceOverlaps(*overlaping, *overlaped);
    if (isInside && !overlap) {
        isInside = false;
        onOutiseAction.Invoke();
    } else if (!isInside && overlap) {
        isInside = true;
        onInsideAction.Invoke();
    } else if (!isInside) {
        // Reached only when outside without overlap, so no onOutiseAction is owed while asleep.
        SleepWhileFarFromView();
    }
}

void InsideRectEvent::SleepWhileFarFromView() {
    // Only its own rectangle moves with the scroll views above it.
    if (overlaping.get() != object().GetComponent<RectTransform>()) return;
    for (SceneObject* o = object().parent(); o; o = o->parent()) {
        ScrollRect* scroll = o->GetComponent<ScrollRect>();
        // Walks outward past scroll views that are off or still near; the first distant one
        // becomes the waker.
        if (!scroll || !scroll->IsOn() || scroll->NearView(*overlaping)) continue;
        Sleep();
        scroll->WakeWhenNearView(*this, *overlaping);
        return;
    }
}

double InsideRectEvent::NextUpdateDue() const {
    const double now = scene().time();
    if (!overlaping || !overlaped) return kNoFrameNeeded;
    if (RectTransformExtensions::WorldSpaceOverlaps(*overlaping, *overlaped) == isInside)
        return kNoFrameNeeded;
    // The frame that brings `time` up to `delayTime`, then the one that tests.
    return time < delayTime ? now + (delayTime - time) : now;
}

}  // namespace kavlo
