/*
 * Carries out the component operations that need the object or the scene: layout changes go to the
 * object; switching, sleep, routines and delayed calls go to the scene. A component changes its
 * own flags before it tells the others, so they read the new state.
 */
#include "platform/scene/Component.h"

#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/Platform.h"

namespace kavlo {

namespace {
// Each thread has its own slot, null until a clone begins there.
CloneContext*& CurrentCloneContext() {
    thread_local CloneContext* context = nullptr;
    return context;
}
}  // namespace

CloneContext* CloneContext::Current() { return CurrentCloneContext(); }
void CloneContext::SetCurrent(CloneContext* context) { CurrentCloneContext() = context; }

Scene& Component::scene() const { return object_->scene(); }

const RunContext& Component::context() const { return object_->scene().context(); }

void Component::TrackedChanged(LayoutChange change) {
    if (object_ && IsAlive()) object_->LayoutChanged(change);
}

const PlatformServices& Component::services() const {
    static const PlatformServices none;
    const PlatformServices* own = context().services;
    return own ? *own : none;
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (object_ && (LayoutTraits() & kLayoutRead)) TrackedChanged(LayoutChange::Content);
    // Before loading, or under an inactive object, only the flag is kept and no turn is requested.
    if (!object_ || !IsAlive() || !object_->scene().loaded() || !object_->activeInHierarchy())
        return;
    object_->scene().RequestTurn(*this, enabled);
}

void Component::Sleep() {
    if (asleep_) return;
    asleep_ = true;
    // Counts real transitions only: a second Sleep in a row returns above.
    ++sleeps_;
    if (object_) object_->scene().UpdateListing(*this);
}

void Component::Wake() {
    if (!asleep_) return;
    asleep_ = false;
    if (!object_) return;
    object_->scene().UpdateListing(*this);
    // A component that is off gets no Update, so it asks for no frame.
    if (on_) object_->scene().RequestFrame();
}

void Component::StartRoutine(Routine routine) { scene().StartRoutine(*this, std::move(routine)); }

void Component::StopAllRoutines() { scene().StopRoutines(*this); }

void Component::Invoke(std::function<void()> call, float delaySeconds) {
    scene().Invoke(*this, std::move(call), delaySeconds);
}

}  // namespace kavlo
