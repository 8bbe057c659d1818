#pragma once

#include <string>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

struct IOSParameters {
    std::string bundleId;
    std::string appStoreId;
    std::string fallbackUrl;
};

struct AndroidParameters {
    std::string packageName;
};

struct SocialMetaTagParameters {
    std::string title;
    std::string description;
    std::string imageUrl;  // an absolute URL
};

// What a short link stands for: the deep link it leads to, the domain it is made on, and the
// store and preview details that go with it.
struct DynamicLinkComponents {
    std::string link;             // the deep link, an absolute http(s) URL
    std::string domainUriPrefix;  // the link domain, without a trailing "/"
    IOSParameters iOSParameters;
    AndroidParameters androidParameters;
    SocialMetaTagParameters socialMetaTagParameters;
};

enum class ShortLinkPathLength {
    Short,       // 8 random characters: short, still not enumerable in practice
    Unguessable  // 20 random characters from a cryptographic source
};

struct DynamicLinkOptions {
    ShortLinkPathLength pathLength = ShortLinkPathLength::Unguessable;
};

// How a short-link request ended: completed with the short link (and warnings about parts left
// out), faulted with a text, or cancelled.
struct ShortLinkResult {
    TaskStatus status = TaskStatus::Completed;
    std::string url;
    std::vector<std::string> warnings;
    std::string error;  // when faulted
};

}  // namespace kavlo
