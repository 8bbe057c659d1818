#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Text;

// The profile screen's part for the reader's other reading apps: "KOReader sync login" makes
// the reader's KOReader progress-sync account (a new one each time, replacing the last) and
// "Catalogue login" a login for a catalogue (OPDS) app; `loginText` shows what to type there,
// once. Hidden where there is no Kavlo service.
class OtherAppsPanel : public ComponentBase<OtherAppsPanel> {
  public:
    // Scene wiring.
    Ref<Text> loginText;

    void OnEnable() override;
    void MakeKoreaderLogin();
    void MakeCatalogueLogin();
};

}  // namespace kavlo
