/*
 * Shows a shared link on the desktop and hides it after a delay, using a counter to tell the
 * latest showing from earlier ones.
 */
#include "app/ui/SharedLinkToast.h"

#include "platform/scene/Component.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/AppServices.h"
#include "platform/services/Platform.h"
#include "platform/ui/Text.h"

namespace kavlo {

void SharedLinkToast::Show(Component& owner, const Ref<Text>& toast, float seconds,
                           const std::string& url) {
    AppServices* app = owner.services().app;
    if (!app || app->Platform() != DevicePlatform::Desktop) return;
    const bool copied = app->CopyToClipboard(url);
    if (!toast) return;
    toast->text = (copied ? "Link copied: " : "Share this link: ") + url;
    SetShown(toast, owner, true);
    const uint64_t showing = ++showing_;
    Ref<Component> self(&owner);
    owner.Invoke(
        [this, self, toast, showing] {
            // A newer Show has raised showing_, so an older timer does nothing. The owner is
            // tested first.
            if (self && showing == showing_) SetShown(toast, *self, false);
        },
        seconds);
}

void SharedLinkToast::SetShown(const Ref<Text>& toast, const Component& owner, bool shown) {
    if (!toast) return;
    SceneObject* panel = toast->object().parent();
    // Without a separate panel only the text is switched; otherwise hiding would deactivate the
    // whole screen.
    if (!panel || panel == &owner.object()) panel = &toast->object();
    panel->SetActive(shown);
}

}  // namespace kavlo
