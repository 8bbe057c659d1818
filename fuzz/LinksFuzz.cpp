// Links handed to the app: the story id a link yields is either refused or names exactly one
// story document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/managers/DynamicLinksManager.h"
#include "app/util/Const.h"
#include "platform/docstore/DocumentPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavlo;
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string storyID = DynamicLinksManager::StoryIdOf(url);
    if (!DynamicLinksManager::IsDocumentId(storyID)) return 0;
    const auto path = DocumentPath::Document(std::string(Const::Stories) + "/" + storyID);
    if (!path || path->Id() != storyID) std::abort();
    return 0;
}
