#pragma once

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"

namespace kavlo {

// The story cover screen: one story before it is read.
//
// Only what the browsing screens need is here so far: SetData shows the screen and keeps the
// story. The rest of the screen (its picture, name and author, the episode rows with their
// progress, the wish-list mark, sharing, the back key and Back to the home screen, and the
// return from the reading screen) is filled in by the cover screen's own work on this class.
class StoryCoverScreen : public ComponentBase<StoryCoverScreen> {
  public:
    // The story document shown; the reading screen receives it.
    DocumentMap currentStory;

    // Shows the screen for the story `data` and keeps it as currentStory. (The cover screen's
    // own work adds the cleaning and the building of the screen here, after these two steps.)
    void SetData(const DocumentMap& data);
};

}  // namespace kavlo
