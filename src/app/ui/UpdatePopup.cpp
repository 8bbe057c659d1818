/*
 * Fills the update prompt from a settings document and handles its two ways out. SetData decides
 * whether the close button is active, and Update reads that same state, so one platform test
 * governs both the button and Escape.
 */
#include "app/ui/UpdatePopup.h"

#include "app/ui/KeyboardNavigator.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/AppServices.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/services/Platform.h"
#include "platform/ui/Text.h"

namespace kavlo {

void UpdatePopup::SetData(const DocumentMap& data) {
    // Read before any widget is touched, so a ConversionError leaves the prompt as it was.
    const std::string name =
        Convert::ToString(data.At(Util::Platform(services().app) + "_" + Const::Version));
    if (versionText) versionText->text = name;
    if (closeButton) {
        AppServices* app = services().app;
        closeButton->SetActive(app && app->Platform() == DevicePlatform::Desktop);
    }
}

void UpdatePopup::Close() { scene().Destroy(object()); }

void UpdatePopup::Update(float /*deltaTime*/) {
    // The button is tested first: while it is hidden, Take is not called for Escape.
    if (closeButton && closeButton->activeSelf() && KeyboardNavigator::Take(object(), Key::Escape))
        Close();
}

void UpdatePopup::OnUpdateNow() {
    AppServices* app = services().app;
    if (!app) return;
    const DeploymentSettings& deployment = DeploymentSettings::Of(context());
    app->OpenURL(deployment.StoreAppURL(app->Platform()));
}

}  // namespace kavlo
