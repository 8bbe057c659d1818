/*
 * Settles the rating prompt: the buttons and the Escape key end by destroying the popup's own
 * object, and RateNow first stores the "review" flag and hands over to AppManager.
 */
#include "app/ui/RatePopup.h"

#include "app/managers/AppManager.h"
#include "app/ui/KeyboardNavigator.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/scene/Scene.h"
#include "platform/services/Platform.h"

namespace kavlo {

void RatePopup::RateNow() {
    if (PreferenceStore* prefs = services().prefs) prefs->SetInt("review", 1);
    if (AppManager* app = AppManager::Instance()) app->Rate();
    scene().Destroy(object());
}

void RatePopup::Later() { scene().Destroy(object()); }

void RatePopup::Update(float /*deltaTime*/) {
    if (KeyboardNavigator::Take(object(), Key::Escape)) Later();
}

}  // namespace kavlo
