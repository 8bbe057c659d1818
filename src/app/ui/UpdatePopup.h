#pragma once

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Text;

// The prompt that announces a newer app version. It has no close operation: it stays until the
// app ends, and its one button opens the store page.
class UpdatePopup : public ComponentBase<UpdatePopup> {
  public:
    Ref<Text> versionText;

    // Shows the text form of data[Platform + "_version"]; a missing key raises ConversionError.
    void SetData(const DocumentMap& data);
    // Opens the app's page in the platform's store app.
    void OnUpdateNow();
};

}  // namespace kavlo
