/*
 * Runs the fade as a coroutine that resumes once a frame and subtracts that frame's time, so its
 * length does not depend on the frame rate.
 */
#include "app/ui/ImageFade.h"

#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/CanvasGroup.h"

namespace kavlo {

void ImageFade::FadeAway() { StartRoutine(FadeOut()); }

Routine ImageFade::FadeOut() {
    co_await WaitSeconds{delay};
    float t = duration;
    while (t >= 0) {
        if (img) img->alpha = t;
        co_await WaitNextFrame{};
        t -= scene().deltaTime();
    }
    object().SetActive(false);
}

}  // namespace kavlo
