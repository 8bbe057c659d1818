#include "app/ui/OtherAppsPanel.h"

#include "app/managers/SyncManager.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Text.h"

namespace kavlo {
namespace {

void Show(const Ref<Text>& text, const std::string& value) {
    if (text) text->text = value;
}

}  // namespace

void OtherAppsPanel::OnEnable() {
    SyncManager* sync = SyncManager::Instance();
    if (!sync || !sync->Available()) object().SetActive(false);
}

void OtherAppsPanel::MakeKoreaderLogin() {
    Show(loginText, "Making a KOReader login\xE2\x80\xA6");
    Ref<OtherAppsPanel> self(this);
    SyncManager::Instance()->MakeKoreaderAccount([self](const SyncManager::OtherAppLogin& login,
                                                        const std::string& error) {
        if (!self) return;
        Show(self->loginText,
             error.empty() ? "In KOReader's progress sync: server " + login.address + ", user " +
                                 login.name + ", password " + login.password + " (shown only now)"
                           : error);
    });
}

void OtherAppsPanel::MakeCatalogueLogin() {
    Show(loginText, "Making a catalogue login\xE2\x80\xA6");
    Ref<OtherAppsPanel> self(this);
    SyncManager::Instance()->MakeCatalogueLogin(
        "Catalogue app", [self](const SyncManager::OtherAppLogin& login, const std::string& error) {
            if (!self) return;
            Show(self->loginText, error.empty()
                                      ? "Add the catalogue " + login.address + " with login " +
                                            login.name + " and password " + login.password +
                                            " (shown only now)"
                                      : error);
        });
}

}  // namespace kavlo
