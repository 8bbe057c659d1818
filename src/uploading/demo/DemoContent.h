#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/docstore/Value.h"
#include "uploading/demo/DemoStory.h"

namespace kavlo {

// Everything the demo catalogue is made of, read and checked by DemoContentReader: the stories,
// the home sections and the settings document, as the texts in demo/ give them.
struct DemoContent {
    // In the library's order, newest first.
    std::vector<DemoStory> stories;
    // The documents of the "home" collection: identifier and fields, in the file's order.
    std::vector<std::pair<std::string, DocumentMap>> sections;
    // The fields of "settings/app_settings".
    DocumentMap settings;
    // The creation date written into every episode PDF, so that typesetting the same texts
    // twice gives the same bytes ("YYYY-MM-DDTHH:MM:SSZ").
    std::string edition;
};

}  // namespace kavlo
