#pragma once

namespace kavlo {

// The places where the scene calls code that is not its own. Each one is a fault boundary: a
// throw is logged with the object and the component, and the scene goes on with the next call.
enum class DispatchPoint {
    PostedCall,
    Awake,
    OnEnable,
    Start,
    Update,
    Routine,
    DelayedCall,
    FrameHook,
    Input,
    Event,
    OnDisable,
    OnDestroy,
    Pause,
};

const char* NameOf(DispatchPoint point);

}  // namespace kavlo
