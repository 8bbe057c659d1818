/*
 * Pins the exact results of the Util helpers for short counts, list and map conversion, paths,
 * enum names, publish flags and the platform name. The tests call the helpers directly and often
 * pass a loosely typed Value, the form in which a document field arrives. They share no fixture,
 * but the locale test changes process-wide state (an environment variable, the C locale and the
 * C++ global locale) and sets it back in its last lines.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>

#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/services/LinuxAppServices.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

TEST(Util, ToKNumber) {
    // One decimal is kept below 100 units and a trailing ".0" is dropped: 1049 gives 1.0 and so
    // "1K", while 1050 goes up to "1.1K". From 100 units on the fraction is cut, not rounded, so
    // 999999 is "999K" and not "1000K". Each further factor of 1000 adds another K. Negative
    // numbers are not shortened but grouped with commas; INT32_MIN is there because its positive
    // counterpart does not fit in int32_t.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1K"},
        {1040, "1K"},
        {1049, "1K"},
        {1050, "1.1K"},
        {1450, "1.5K"},
        {1500, "1.5K"},
        {2500, "2.5K"},
        {12345, "12.3K"},
        {99949, "99.9K"},
        {99950, "100K"},
        {99999, "100K"},
        {100000, "100K"},
        {123456, "123K"},
        {999999, "999K"},
        {1234567, "1.2KK"},
        {99999999, "100KK"},
        {INT32_MAX, "2.1KKK"},
        {-1, "-1"},
        {-999, "-999"},
        {-1000, "-1,000"},
        {-123456, "-123,456"},
        {INT32_MIN, "-2,147,483,648"},
    };
    for (const auto& [num, text] : cases) EXPECT_EQ(Util::ToKNumber(num), text) << num;
}

TEST(Util, ToKNumberIgnoresTheLocale) {
    // Under a locale with "," as its decimal separator and "." between groups the result stays
    // the same. The locale is compiled into a temporary folder (LOCPATH) so that the test does
    // not depend on what the machine has generated.
    test::TempDir dir;
    // The slash in the output name makes localedef write into that folder instead of the system's
    // locale archive.
    const std::string command = "localedef -i de_DE -f UTF-8 " + dir.str() + "/de_DE.UTF-8";
    // On CI a missing locale is a failure, so the check cannot drop out unnoticed; on other
    // machines the test is skipped.
    if (std::system(command.c_str()) != 0) {
        if (std::getenv("CI")) FAIL() << "localedef could not build de_DE.UTF-8";
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    }
    // LOCPATH has to be set before the first setlocale for de_DE, which searches it.
    setenv("LOCPATH", dir.str().c_str(), 1);
    // A null locale only queries the current name. It is copied because later setlocale calls may
    // overwrite the returned buffer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // Streams take their formatting from the C++ global locale and printf from the C locale, so
    // both are switched.
    std::locale::global(std::locale("de_DE.UTF-8"));
    // Proves that the decimal comma is active; without this the expectations below could pass
    // under the plain C locale.
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    EXPECT_STREQ(check, "1,5") << "the locale is in effect";
    EXPECT_EQ(Util::ToKNumber(1500), "1.5K");
    EXPECT_EQ(Util::ToKNumber(12345), "12.3K");
    EXPECT_EQ(Util::ToKNumber(-1000), "-1,000");
    EXPECT_EQ(Convert::ToString(Value(0.5)), "0.5");
    // Setting the global C++ locale to classic also resets the C locale to "C", so the saved C
    // locale is restored after it.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, previous.c_str());
    unsetenv("LOCPATH");
}

TEST(Util, ViewsOfAStoryDocument) {
    const DocumentMap story{{Const::Views, int64_t{2500}}};
    EXPECT_EQ(Util::ToKNumber(Convert::ToInt32(story.At(Const::Views))), "2.5K");
}

TEST(Util, ToStringArrayAndList) {
    const Value ids(ValueList{"a", "b", "c"});
    const std::vector<std::string> abc{"a", "b", "c"};
    EXPECT_EQ(Util::ToStringArray(ids), abc);
    EXPECT_EQ(Util::ToStringList(ids), abc);
    // Null gives an empty list and a single value a list of one, but a null inside a list throws.
    EXPECT_EQ(Util::ToStringArray(Value()), std::vector<std::string>{});
    EXPECT_EQ(Util::ToStringArray(Value("abc")), std::vector<std::string>{"abc"});
    EXPECT_EQ(Util::ToStringArray(Value(7)), std::vector<std::string>{"7"});
    EXPECT_EQ(Util::ToStringArray(Value(ValueList{1, true})),
              (std::vector<std::string>{"1", "True"}));
    EXPECT_THROW(Util::ToStringArray(Value(ValueList{"a", Value()})), ConversionError);
    EXPECT_THROW(Util::ToStringList(Value(ValueList{Value()})), ConversionError);
}

TEST(Util, ToDictionaryList) {
    DocumentMap first{{"id", "e1"}};
    DocumentMap second{{"id", "e2"}};
    const auto maps = Util::ToDictionaryList(Value(ValueList{first, second}));
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_TRUE(maps[0] == first) << "the list's own map, not a copy";
    EXPECT_TRUE(maps[1] == second);
    // A lone map is not wrapped into a list of one, unlike a single value in ToStringArray.
    for (const Value& other : {Value(), Value("x"), Value(3), Value(first)})
        EXPECT_TRUE(Util::ToDictionaryList(other).empty()) << Convert::ToString(other);
    EXPECT_THROW(Util::ToDictionaryList(Value(ValueList{first, "e2"})), ConversionError);
    EXPECT_THROW(Util::ToDictionaryList(Value(ValueList{Value()})), ConversionError);
}

TEST(Util, PathsIconsAndLayouts) {
    EXPECT_EQ(Util::ToPath({Const::Stories, "s1"}), "/stories/s1");
    EXPECT_EQ(Util::ToPath({}), "");
    EXPECT_EQ(Util::ToPath({"a"}), "/a");
    EXPECT_EQ(Util::GetIconString(IconType::PORTRAIT_ICON), "portrait_icon");
    EXPECT_EQ(Util::GetIconString(IconType::LANDSCAPE_ICON), "landscape_icon");
    EXPECT_EQ(Util::GetIconString(IconType::ICON), "icon");
    // Numbers outside the enum, on either side, give an empty string.
    EXPECT_EQ(Util::GetIconString(static_cast<IconType>(3)), "");
    EXPECT_EQ(Util::GetIconString(static_cast<IconType>(-1)), "");
    EXPECT_EQ(Util::GetLayoutType("grid"), LayoutType::GRID);
    // The match is exact: case and a leading space count, and the other texts tried fall back to
    // LINEAR.
    EXPECT_EQ(Util::GetLayoutType("Grid"), LayoutType::LINEAR);
    EXPECT_EQ(Util::GetLayoutType(" grid"), LayoutType::LINEAR);
    EXPECT_EQ(Util::GetLayoutType("linear"), LayoutType::LINEAR);
    EXPECT_EQ(Util::GetLayoutType(""), LayoutType::LINEAR);
    // Pins the enums' numeric values, so reordering the enumerators breaks the test.
    EXPECT_EQ(static_cast<int>(IconType::ICON), 2);
    EXPECT_EQ(static_cast<int>(LayoutType::GRID), 1);
    EXPECT_EQ(Util::VersionPath(), "settings/version");
    EXPECT_EQ(Util::AppSettings(), "settings/app_settings");
}

TEST(Util, IsPublished) {
    EXPECT_FALSE(Util::IsPublished(Value("False")));
    EXPECT_FALSE(Util::IsPublished(Value(0)));
    EXPECT_FALSE(Util::IsPublished(Value()));
    EXPECT_TRUE(Util::IsPublished(Value(true)));
    EXPECT_TRUE(Util::IsPublished(Value(" TRUE")));
    EXPECT_THROW(Util::IsPublished(Value("publish")), ConversionError)
        << "a document value goes through the boolean reading";
    EXPECT_THROW(Util::IsPublished(Value(ValueList{})), ConversionError);
    // The text overloads compare with "publish".
    EXPECT_TRUE(Util::IsPublished("publish"));
    EXPECT_TRUE(Util::IsPublished(std::string("publish")));
    EXPECT_FALSE(Util::IsPublished("Publish"));
    EXPECT_FALSE(Util::IsPublished(std::string("true")));
    // The cast picks the C string overload, where null counts as not published.
    EXPECT_FALSE(Util::IsPublished(static_cast<const char*>(nullptr)));
}

TEST(Util, SectionPublishFlag) {
    // A home section is shown when "publish" is absent or converts to true.
    auto shown = [](const DocumentMap& section) {
        // Absence is tested first, because a null Value reads as false while a section without the
        // key is shown.
        return !section.ContainsKey(Const::Publish) ||
               Util::IsPublished(section.At(Const::Publish));
    };
    EXPECT_TRUE(shown(DocumentMap{{"id", "a"}}));
    EXPECT_FALSE(shown(DocumentMap{{"id", "a"}, {Const::Publish, false}}));
}

TEST(Util, PlatformName) {
    // Without services, or with services whose platform was not set, the name is "android".
    EXPECT_EQ(Util::Platform(nullptr), "android");
    LinuxAppServices app("/tmp");
    EXPECT_EQ(Util::Platform(&app), "android");
    app.SetPlatform(DevicePlatform::Android);
    EXPECT_EQ(Util::Platform(&app), "android");
    app.SetPlatform(DevicePlatform::IPhone);
    EXPECT_EQ(Util::Platform(&app), "ios");
}

}  // namespace
}  // namespace kavlo
