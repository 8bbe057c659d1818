#include "app/ui/StoryCoverScreen.h"

#include "platform/scene/SceneObject.h"

namespace kavlo {

void StoryCoverScreen::SetData(const DocumentMap& data) {
    object().SetActive(true);
    currentStory = data;
}

}  // namespace kavlo
