/*
 * Builds the HTML a browser gets for a short link from text fields nested in the link's document.
 * Render reads them through Field, which gives an empty string for what is missing, and the
 * picture and store links are left out when theirs is empty. The page comes together from finished
 * pieces: head tags, store links, then the frame around both. Text is escaped as it enters a
 * piece, so the pieces themselves are inserted as they are; escaping them again would show their
 * tags as text.
 */
#include "server/LandingPage.h"

#include <fmt/format.h>

#include "platform/net/UrlCoding.h"

namespace kavlo {
namespace {

// Looks two levels down, testing presence and type before each read, so a document of another
// shape yields "" instead of a failed access. A value that is not text counts as missing: an
// appStoreId stored as a number gives no App Store link.
std::string Field(const DocumentMap& map, const std::string& group, const std::string& name) {
    if (!map.ContainsKey(group) || !map.At(group).IsMap()) return "";
    const DocumentMap& inner = map.At(group).AsMap();
    if (!inner.ContainsKey(name) || !inner.At(name).IsText()) return "";
    return inner.At(name).AsText();
}

bool IsWebUrl(const std::string& url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// Passed to the page as a format argument, because in the format string itself the braces of the
// CSS would be read as placeholders.
constexpr const char* Style =
    "body{font-family:sans-serif;margin:0;background:#f6f3ee;color:#222}"
    "main{max-width:32rem;margin:0 auto;padding:1.5rem}"
    "img{width:100%;border-radius:.5rem}"
    ".open{display:block;text-align:center;background:#b3372f;color:#fff;padding:.9rem;"
    "border-radius:.5rem;text-decoration:none;font-weight:bold;margin:1.5rem 0}"
    ".stores a{margin-right:1rem}";

}  // namespace

// Works in one pass, so the "&" of an entity it has just written is not escaped again: R&D becomes
// R&amp;D. Escaping the result a second time would give R&amp;amp;D, so call it once for each
// text. Both kinds of quote are replaced, which lets the result stand inside an attribute.
std::string LandingPage::Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string LandingPage::Render(const DocumentMap& link, const std::string& code,
                                const std::string& shortUrl, const std::string& appScheme,
                                const Stores& stores) {
    const std::string title = Field(link, "socialMetaTagParameters", "title");
    const std::string description = Field(link, "socialMetaTagParameters", "description");
    std::string image = Field(link, "socialMetaTagParameters", "imageLink");
    // Clearing the address here settles the later choices too: the small preview card, no image
    // tags and no picture in the body.
    if (!IsWebUrl(image)) image.clear();
    const std::string appStoreId = Field(link, "iosParameters", "appStoreId");
    const std::string packageName = Field(link, "androidParameters", "packageName");

    const std::string shownTitle = title.empty() ? "A story on Kavlo" : title;
    std::string head = fmt::format(
        "<meta property=\"og:type\" content=\"website\">\n"
        "<meta property=\"og:title\" content=\"{0}\">\n"
        "<meta property=\"og:description\" content=\"{1}\">\n"
        "<meta property=\"og:url\" content=\"{2}\">\n"
        "<meta name=\"twitter:card\" content=\"{3}\">\n"
        "<meta name=\"twitter:title\" content=\"{0}\">\n"
        "<meta name=\"twitter:description\" content=\"{1}\">\n",
        Escape(shownTitle), Escape(description), Escape(shortUrl),
        image.empty() ? "summary" : "summary_large_image");
    if (!image.empty())
        head += fmt::format(
            "<meta property=\"og:image\" content=\"{0}\">\n"
            "<meta name=\"twitter:image\" content=\"{0}\">\n",
            Escape(image));

    std::string storeLinks;
    // The id is encoded for the URL first and escaped for HTML second, since the URL is what the
    // attribute holds.
    if (!appStoreId.empty())
        storeLinks += fmt::format("<a href=\"https://{0}/us/app/{1}/id{2}\">App Store</a>",
                                  Escape(stores.iosWebHost), Escape(stores.iosListing),
                                  Escape(UrlCoding::Encode(appStoreId)));
    if (!packageName.empty())
        storeLinks +=
            fmt::format("<a href=\"https://{0}/store/apps/details?id={1}\">Google Play</a>",
                        Escape(stores.androidWebHost), Escape(UrlCoding::Encode(packageName)));

    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>{0}</title>\n{1}<style>{2}</style>\n</head>\n<body>\n<main>\n"
        "{3}<h1>{0}</h1>\n<p>{4}</p>\n"
        "<a class=\"open\" href=\"{5}://link/{6}\">Open in Kavlo</a>\n"
        "<p class=\"stores\">{7}</p>\n</main>\n</body>\n</html>\n",
        Escape(shownTitle), head, Style,
        image.empty() ? "" : "<img src=\"" + Escape(image) + "\" alt=\"\">\n", Escape(description),
        Escape(appScheme), Escape(code), storeLinks);
}

// LinkRoutes::Landing sends this page for an unknown code and also, with status 503, when the
// database fails.
std::string LandingPage::NotFound() {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Link not found</title>\n</head>\n<body>\n<p>This link does not lead to a story."
           "</p>\n</body>\n</html>\n";
}

}  // namespace kavlo
