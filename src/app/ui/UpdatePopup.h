#pragma once

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class SceneObject;
class Text;

// The prompt that announces a newer app version. On a phone it has no close operation: it stays
// until the app ends, and its one button opens the store page. On the desktop, where the store
// page opens in the browser beside the app, `closeButton` is shown too and closes the prompt,
// and so does Escape.
class UpdatePopup : public ComponentBase<UpdatePopup> {
  public:
    Ref<Text> versionText;
    Ref<SceneObject> closeButton;  // optional; active on the desktop only

    // Shows the text form of data[Platform + "_version"]; a missing key raises ConversionError.
    void SetData(const DocumentMap& data);
    // Opens the app's page in the platform's store app (the store's web page on the desktop).
    void OnUpdateNow();
    // Destroys the prompt's object (the desktop's way out).
    void Close();
    // Escape closes it where it has its close button, as that button does.
    void Update(float deltaTime) override;
};

}  // namespace kavlo
