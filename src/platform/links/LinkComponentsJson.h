#pragma once

#include <string>

#include "platform/links/LinkComponents.h"

namespace kavlo {

// The JSON of a short-link request as the app sends it to the Kavlo service:
//   {"link": ..., "domainUriPrefix": ..., "pathLength": "unguessable" | "short",
//    "iosParameters": {"bundleId", "appStoreId", "fallbackLink"},
//    "androidParameters": {"packageName"},
//    "socialMetaTagParameters": {"title", "description", "imageLink"}}
// Every member but "link" and "domainUriPrefix" may be left out (empty).
class LinkComponentsJson {
  public:
    static std::string Write(const DynamicLinkComponents& components,
                             const DynamicLinkOptions& options);
    // Throws std::invalid_argument with the reason for text that is not such an object.
    static void Read(const std::string& text, DynamicLinkComponents& components,
                     DynamicLinkOptions& options);
};

}  // namespace kavlo
