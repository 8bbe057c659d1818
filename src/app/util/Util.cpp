/*
 * Converts document values, counts and enum values into the texts and lists the app works with.
 * Single values go through Convert, while the list helpers here decide what a missing value, a
 * lone value or a wrong element means: some shapes are tolerated, others raise ConversionError.
 * Names are compared exactly with the constants in Const, so letter case matters. The functions
 * defined here depend only on their arguments and need no order of calls.
 */
#include "app/util/Util.h"

#include <string_view>

#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "platform/services/AppServices.h"

namespace kavlo {

namespace {

// Digits of a number below 1000 (negative ones included) with "," between groups of three.
std::string GroupedDigits(int64_t num) {
    // The sign is set aside so that it doesn't count as a digit, and is put back at the end. The
    // 64-bit parameter lets even the smallest int32_t be negated without overflow.
    const bool negative = num < 0;
    std::string digits = std::to_string(negative ? -num : num);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: for 1234567 that is at i
        // = 1 (six left) and i = 4 (three left), giving "1,234,567".
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return negative ? "-" + grouped : grouped;
}

}  // namespace

std::string Util::ToKNumber(int32_t num) {
    // Each level drops three digits and adds one "K": 250000 becomes 250, then "250K". 2147483647
    // passes here twice and ends as "2.1KKK".
    if (num >= 100000) return ToKNumber(num / 1000) + "K";
    if (num >= 1000) {
        // Tenths of a thousand, rounded half away from zero on the exact value (num is positive
        // here), so 1050 gives 1.1 and 1450 gives 1.5 with no binary fraction in between.
        const int32_t tenths = (num + 50) / 100;
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
        return text + "K";
    }
    return GroupedDigits(num);
}

std::vector<std::string> Util::ToStringArray(const Value& arg) {
    std::vector<std::string> texts;
    if (arg.IsNone()) return texts;
    if (!arg.IsList()) {
        texts.push_back(Convert::ToString(arg));
        return texts;
    }
    texts.reserve(arg.AsList().size());
    for (const auto& element : arg.AsList()) {
        // Raises an error rather than skipping the element, so the result has one text per element
        // and positions still match the list.
        if (element.IsNone())
            throw ConversionError("A list of texts holds an element that is none");
        texts.push_back(Convert::ToString(element));
    }
    return texts;
}

std::vector<std::string> Util::ToStringList(const Value& arg) { return ToStringArray(arg); }

std::vector<DocumentMap> Util::ToDictionaryList(const Value& arg) {
    std::vector<DocumentMap> maps;
    if (!arg.IsList()) return maps;
    maps.reserve(arg.AsList().size());
    for (const auto& element : arg.AsList()) {
        if (!element.IsMap())
            throw ConversionError(std::string("A list of maps holds a ") +
                                  Value::KindName(element.kind()));
        maps.push_back(element.AsMap());
    }
    return maps;
}

std::string Util::ToPath(const std::vector<std::string>& list) {
    std::string path;
    // Parts are not checked or escaped: an empty one leaves "//", and a part with its own "/" adds
    // a level.
    for (const auto& part : list) path += "/" + part;
    return path;
}

std::string Util::GetIconString(IconType iconType) {
    switch (iconType) {
        case IconType::PORTRAIT_ICON:
            return Const::PortraitIcon;
        case IconType::LANDSCAPE_ICON:
            return Const::LandscapeIcon;
        case IconType::ICON:
            return Const::Icon;
    }
    // Reached when the enum holds a number outside its named values, which a cast can produce.
    return "";
}

LayoutType Util::GetLayoutType(const std::string& layout) {
    return layout == Const::Grid ? LayoutType::GRID : LayoutType::LINEAR;
}

std::string Util::Platform(const AppServices* app) {
    return app && app->IsIPhone() ? "ios" : "android";
}

bool Util::IsPublished(const Value& obj) { return Convert::ToBoolean(obj); }
bool Util::IsPublished(const std::string& str) { return str == Const::Publish; }
// The null test comes first, so null counts as not published; the string_view makes this compare
// characters, not addresses.
bool Util::IsPublished(const char* str) { return str && str == std::string_view(Const::Publish); }

bool Util::IsShareable(const DocumentMap& story) {
    // The keys are tested before At reads the picture, so an incomplete story gives false at once.
    if (!story.ContainsKey(Const::ID) || !story.ContainsKey(Const::Name) ||
        !story.ContainsKey(Const::LandscapeIcon))
        return false;
    return Convert::ToString(story.At(Const::LandscapeIcon)).rfind("kavlo-opened:", 0) != 0;
}

}  // namespace kavlo
