#pragma once

#include <string>

#include "platform/docstore/Value.h"

namespace kavlo {

// The page a browser gets at a short link's address: the social preview of the story (title,
// description and picture, as page text and as preview tags for the sites a link is shared
// on), "Open in Kavlo" with the app's own URL scheme, and the links to the two stores. Every
// text from the link is escaped for HTML.
class LandingPage {
  public:
    struct Stores {
        std::string iosWebHost;  // "https://HOST/us/app/LISTING/idID"
        std::string iosListing;
        std::string androidWebHost;  // "https://HOST/store/apps/details?id=PACKAGE"
    };

    // `link`: the link's document; `code`: its path; `shortUrl`: its full address.
    static std::string Render(const DocumentMap& link, const std::string& code,
                              const std::string& shortUrl, const std::string& appScheme,
                              const Stores& stores);
    static std::string NotFound();
    static std::string Escape(const std::string& text);
};

}  // namespace kavlo
