#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/util/Enums.h"
#include "platform/docstore/Value.h"

namespace kavlo {

class AppServices;

// Stateless helpers that turn document values into texts and lists, format view counts, build
// document paths and name the platform. Main thread (RefreshLayout drives the UI); the others
// keep no state and are safe anywhere.
class Util {
  public:
    // Compact view count. One fixed format whatever the machine's locale: "." is the decimal
    // separator and "," the group separator.
    //   100000 and more: ToKNumber(num / 1000) (integer division) followed by "K", so
    //                    1234567 gives "1.2KK" (there is no unit for millions)
    //   1000 to 99999:   num / 1000 with at most one decimal, rounded half away from zero,
    //                    no trailing zero, followed by "K" (1040 "1K", 1050 "1.1K", 99999 "100K")
    //   below 1000:      the digits with "," between groups of three ("999", "-1,000")
    static std::string ToKNumber(int32_t num);

    // A list gives the text form of each element in order (an element that is none raises
    // ConversionError); none gives an empty array; any other value one element, its text form.
    static std::vector<std::string> ToStringArray(const Value& arg);
    // The same elements as ToStringArray.
    static std::vector<std::string> ToStringList(const Value& arg);
    // A list gives its elements in order, each of which must be a map (anything else raises
    // ConversionError); any other value, none included, gives an empty list. The maps are the
    // list's own (DocumentMap is a reference), not copies.
    static std::vector<DocumentMap> ToDictionaryList(const Value& arg);
    // "/" before each element, concatenated: {"stories", "s1"} gives "/stories/s1"; {} gives "".
    static std::string ToPath(const std::vector<std::string>& list);

    // The artwork key for a tile shape: "portrait_icon", "landscape_icon", "icon"; "" for any
    // other number.
    static std::string GetIconString(IconType iconType);
    // Exactly "grid" gives GRID; anything else (case differences included) LINEAR.
    static LayoutType GetLayoutType(const std::string& layout);

    // "ios" on iPhone, "android" on every other platform (also without device services).
    static std::string Platform(const AppServices* device);
    static std::string VersionPath() { return "settings/version"; }
    static std::string AppSettings() { return "settings/app_settings"; }

    // The boolean reading of a document value (Convert::ToBoolean); may raise ConversionError.
    // Whether a share link can be made for the story: it has an id, a name and a landscape
    // picture, and that picture is not one kept on this device for a file the reader opened
    // ("kavlo-opened:"): such a story exists on this device alone, and its file's name stays here.
    static bool IsShareable(const DocumentMap& story);

    static bool IsPublished(const Value& obj);
    // Whether the text is exactly "publish".
    static bool IsPublished(const std::string& str);
    static bool IsPublished(const char* str);

    // Rebuilds the layout of every screen: when it returns every canvas is laid out with its
    // content-size fitters settled (the end state of switching each fitter off and on with a
    // canvas update after each switch), in a few passes whatever the number of fitters. Main
    // thread only.
    static void RefreshLayout();
};

}  // namespace kavlo
