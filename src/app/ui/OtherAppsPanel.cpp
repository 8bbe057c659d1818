/*
 * Sends the panel's requests to SyncManager and shows the answers when its callbacks run.
 * Progress, new credentials and errors share the one label `loginText`, where each message
 * replaces the last. Making or revoking a catalogue login leads back to ShowCatalogueLogins on
 * success, so the rows come from a fresh listing and are not edited in place. Each callback holds
 * a Ref to the panel and does nothing once the panel is destroyed.
 */
#include "app/ui/OtherAppsPanel.h"

#include "app/managers/SyncManager.h"
#include "app/ui/CatalogueLoginRow.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Text.h"

namespace kavlo {
namespace {

void Show(const Ref<Text>& text, const std::string& value) {
    if (text) text->text = value;
}

}  // namespace

// Hiding the panel here is what lets the other methods use SyncManager without a check: they need
// an instance to exist when they are called.
void OtherAppsPanel::OnEnable() {
    SyncManager* sync = SyncManager::Instance();
    if (!sync || !sync->Available()) {
        object().SetActive(false);
        return;
    }
    ShowCatalogueLogins();
}

void OtherAppsPanel::MakeKoreaderLogin() {
    Show(loginText, "Making a KOReader login\xE2\x80\xA6");
    Ref<OtherAppsPanel> self(this);
    // An empty `error` means success. The password goes straight into the label and is not kept in
    // a member.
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
            // Only a success changes the set of logins, so a failure leaves the rows as they are.
            if (error.empty()) self->ShowCatalogueLogins();
        });
}

void OtherAppsPanel::ShowCatalogueLogins() {
    Ref<OtherAppsPanel> self(this);
    // Opening the panel asks for list 1 and a revoke for list 2. If list 2 arrives first it is
    // shown, and list 1 is dropped later because 1 no longer equals `listings_`.
    const int asked = ++listings_;
    SyncManager::Instance()->ListCatalogueLogins(
        [self, asked](const std::vector<CatalogueLogin>& logins, const std::string& error) {
            // Only the latest list shows: an earlier one may come back after a change.
            if (!self || asked != self->listings_) return;
            if (!error.empty()) return Show(self->loginText, error);
            // Comes after the error check, so a failed listing keeps the old rows on screen, and
            // before the loop, so rows do not pile up.
            self->Clean();
            if (!self->loginRowTemplate) return;
            for (const CatalogueLogin& login : logins) {
                SceneObject& clone = self->scene().Clone(self->loginRowTemplate->object(),
                                                         self->loginRowParent.get());
                // Switched on explicitly, so a template that is kept inactive still gives visible
                // rows.
                clone.SetActive(true);
                auto* row = clone.GetComponent<CatalogueLoginRow>();
                row->SetData(login.device, login.login, login.created,
                             [self](const std::string& name) {
                                 if (self) self->RevokeCatalogueLogin(name);
                             });
                self->loginRows.emplace_back(row);
            }
        });
}

void OtherAppsPanel::RevokeCatalogueLogin(const std::string& login) {
    Ref<OtherAppsPanel> self(this);
    // `login` is captured as a copy, because the caller's string may be gone by the time the
    // answer arrives.
    SyncManager::Instance()->RevokeCatalogueLogin(login, [self, login](const std::string& error) {
        if (!self) return;
        Show(self->loginText,
             error.empty() ? "The login " + login + " no longer opens the catalogue" : error);
        if (error.empty()) self->ShowCatalogueLogins();
    });
}

// A row destroyed elsewhere reads as empty and is skipped; its entry still leaves the vector.
void OtherAppsPanel::Clean() {
    for (auto& row : loginRows)
        if (row) scene().Destroy(row->object());
    loginRows.clear();
}

}  // namespace kavlo
