/*
 * Looks up the ImageFade on its own object and starts its fade-out routine.
 */
#include "app/ui/SplashScreen.h"

#include "app/ui/ImageFade.h"
#include "platform/scene/SceneObject.h"

namespace kavlo {

void SplashScreen::Hide() {
    if (auto* fade = object().GetComponent<ImageFade>()) fade->StartRoutine(fade->FadeOut());
}

}  // namespace kavlo
