#pragma once

#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Text;
class SceneObject;
class CatalogueLoginRow;

// The profile screen's part for the reader's other reading apps: "KOReader sync login" makes
// the reader's KOReader progress-sync account (a new one each time, replacing the last) and
// "Catalogue login" a login for a catalogue (OPDS) app; `loginText` shows what to type there,
// once. Below, one row per catalogue login the reader has (cloned from `loginRowTemplate` under
// `loginRowParent`), each with "Revoke", read again each time the panel shows and after each
// change. Hidden where there is no Kavlo service.
class OtherAppsPanel : public ComponentBase<OtherAppsPanel> {
  public:
    // Scene wiring.
    Ref<Text> loginText;
    Ref<CatalogueLoginRow> loginRowTemplate;
    Ref<SceneObject> loginRowParent;

    std::vector<Ref<CatalogueLoginRow>> loginRows;

    void OnEnable() override;
    void MakeKoreaderLogin();
    void MakeCatalogueLogin();
    // Reads the reader's catalogue logins and shows them.
    void ShowCatalogueLogins();
    void RevokeCatalogueLogin(const std::string& login);

  private:
    void Clean();
    int listings_ = 0;  // lists asked for
};

}  // namespace kavlo
