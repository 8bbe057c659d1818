#pragma once

#include "platform/scene/Component.h"

namespace kavlo {

// The reading screen: one episode in the PDF viewer.
//
// Nothing of it is called by the browsing screens; the navigator only holds it. Its operations
// (opening an episode, tracking the pages, saving the progress and going back to the cover
// screen, the scroll lock and the reading colours) are filled in by the reading screen's own
// work on this class.
class ReadingScreen : public ComponentBase<ReadingScreen> {};

}  // namespace kavlo
