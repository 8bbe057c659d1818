/*
 * Covers the Base64 coder and the helpers that keep colours and booleans in a preference store. A
 * colour is stored as Base64 text of a kind byte followed by its channels as floats, a boolean as
 * the integer 1 or 0. The tests write through the helpers and inspect the raw stored value, then
 * plant raw values and check what the helpers make of them, including the errors they log. The
 * store works on a file in a temporary directory, so each test starts without earlier preferences.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "app/util/Base64.h"
#include "app/util/PreferenceExtensions.h"
#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardForm) {
    // The plain texts of one, two, three and four bytes go through each padding case. The bytes fb
    // ff split into the six-bit values 62, 63 and 60, which brings in the two characters + and /
    // that are neither letters nor digits.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::Encode(Bytes(plain)), encoded);
        EXPECT_EQ(Base64::Decode(encoded), Bytes(plain)) << encoded;
    }
    // Decoding is strict. Besides wrong padding, line breaks and blanks it refuses unused bits
    // that are not zero: "Zg==" is the one form of "f", and "Zh==" differs from it only in bits
    // that a lax decoder would drop.
    for (const char* bad :
         {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zg==Zm9v", "Zm9v\n", "Zm 9", "Zm9v!A==", "=Zm9"})
        EXPECT_FALSE(Base64::Decode(bad).has_value()) << bad;
}

class PreferenceExtensionsTest : public ::testing::Test {
  protected:
    // dir must stay ahead of prefs: the store's path is made from it, and at the end the store is
    // destroyed before its directory.
    test::TempDir dir;
    std::unique_ptr<FilePreferenceStore> prefs =
        std::make_unique<FilePreferenceStore>(dir / "prefs.json");
};

TEST_F(PreferenceExtensionsTest, ColoursAreStoredByteForByte) {
    const struct {
        Color color;
        const char* stored;
    } cases[] = {
        {Color::White(), "AAAAgD8AAIA/AACAPwAAgD8="},
        {Color::Black(), "AAAAAAAAAAAAAAAAAAAAgD8="},
        {Color::Clear(), "AAAAAAAAAAAAAAAAAAAAAAA="},
        // 0.5 is 0x3f000000, -2 is 0xc0000000.
        {{0.5f, -2.0f, 0, 1}, "AAAAAD8AAADAAAAAAAAAgD8="},
    };
    for (const auto& c : cases) {
        PreferenceExtensions::SetColor(prefs.get(), "bgColor", c.color);
        EXPECT_EQ(prefs->GetString("bgColor"), c.stored);
        // White is the fallback here, so in the other three rows a failed read would give the
        // wrong colour and be noticed.
        EXPECT_EQ(PreferenceExtensions::GetColor(prefs.get(), "bgColor", Color::White()), c.color)
            << c.stored;
    }
    // Every channel comes back with its exact bits, the alpha of a background too.
    const Color odd{0.2f, 0.3f, 0.4f, 0.5f};
    PreferenceExtensions::SetColor(prefs.get(), "textColor", odd);
    // One kind byte and four floats of 4 bytes make 17 bytes. Base64 turns each started group of
    // three into four characters, so six groups give 24.
    EXPECT_EQ(prefs->GetString("textColor").size(), 24u);
    const Color back = PreferenceExtensions::GetColor(prefs.get(), "textColor", Color::Black());
    EXPECT_EQ(std::bit_cast<uint32_t>(back.r), std::bit_cast<uint32_t>(0.2f));
    EXPECT_EQ(std::bit_cast<uint32_t>(back.a), std::bit_cast<uint32_t>(0.5f));
}

TEST_F(PreferenceExtensionsTest, ReadingStoredTexts) {
    // Builds the stored text by hand, independently of SetColor, so that wrong kinds and lengths
    // can be made. Each float goes in lowest byte first: 1.0f is 0x3f800000 and becomes 00 00 80
    // 3f.
    auto floats = [](uint8_t kind, std::vector<float> values) {
        std::vector<uint8_t> bytes{kind};
        for (float f : values) {
            const auto bits = std::bit_cast<uint32_t>(f);
            for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<uint8_t>(bits >> s));
        }
        return Base64::Encode(bytes);
    };
    const Color fallback{0.1f, 0.2f, 0.3f, 1};
    // Two results must be kept apart. Text that is not Base64 gives the caller's fallback, while
    // text that decodes to something other than a usable colour gives Clear. Too few whole floats
    // pass without a message; a wrong kind byte is logged, and so are 16 bytes, which leave 15
    // after the kind byte and thus no whole number of floats.
    const struct {
        const char* what;
        std::string stored;
        Color expected;
        std::vector<std::string> errors;
    } cases[] = {
        {"four floats", floats(0, {1, 0.5f, 0.25f, 1}), {1, 0.5f, 0.25f, 1}, {}},
        {"five floats: the fifth is ignored",
         floats(0, {0.1f, 0.2f, 0.3f, 0.4f, 9}),
         {0.1f, 0.2f, 0.3f, 0.4f},
         {}},
        {"three floats", floats(0, {1, 1, 1}), Color::Clear(), {}},
        {"only the kind byte", floats(0, {}), Color::Clear(), {}},
        {"kind byte 1", floats(1, {1, 1, 1, 1}), Color::Clear(), {"bgColor is not a Float array"}},
        {"16 bytes",
         Base64::Encode(std::vector<uint8_t>(16, 0)),
         Color::Clear(),
         {"Corrupt preference file for bgColor"}},
        {"an empty text", "", Color::Clear(), {"Corrupt preference file for bgColor"}},
        {"no Base64",
         "not a colour!",
         fallback,
         {"The preference bgColor holds no Base64 text; the default colour is used"}},
        {"no padding",
         "AAAAgD8AAIA/AACAPwAAgD8",
         fallback,
         {"The preference bgColor holds no Base64 text; the default colour is used"}},
    };
    for (const auto& c : cases) {
        prefs->SetString("bgColor", c.stored);
        // A new recorder in each round, started after the value is stored, holds just the lines
        // logged by this one read.
        LogRecorder log;
        EXPECT_EQ(PreferenceExtensions::GetColor(prefs.get(), "bgColor", fallback), c.expected)
            << c.what;
        EXPECT_EQ(log.Texts(LogLevel::Error), c.errors) << c.what;
        EXPECT_TRUE(log.Texts(LogLevel::Info).empty()) << c.what;
    }
    prefs->DeleteKey("bgColor");
    EXPECT_EQ(PreferenceExtensions::GetColor(prefs.get(), "bgColor", fallback), fallback)
        << "absent";
}

TEST_F(PreferenceExtensionsTest, BooleansAreOneOrZero) {
    EXPECT_TRUE(PreferenceExtensions::GetBool(prefs.get(), "isDefault", true));
    EXPECT_FALSE(PreferenceExtensions::GetBool(prefs.get(), "isDefault", false));
    PreferenceExtensions::SetBool(prefs.get(), "isDefault", true);
    // The default of -1 tells a missing key from a stored 0 or 1.
    EXPECT_EQ(prefs->GetInt("isDefault", -1), 1);
    PreferenceExtensions::SetBool(prefs.get(), "isDefault", false);
    EXPECT_EQ(prefs->GetInt("isDefault", -1), 0);
    EXPECT_FALSE(PreferenceExtensions::GetBool(prefs.get(), "isDefault", true));
    prefs->SetInt("isDefault", 2);
    EXPECT_FALSE(PreferenceExtensions::GetBool(prefs.get(), "isDefault", true)) << "only 1 is true";
    // Written through the file: a new store reads the same.
    PreferenceExtensions::SetBool(prefs.get(), "isDefault", true);
    // The first store is still open and no save was asked for, so SetBool itself must have brought
    // the value into the file.
    FilePreferenceStore reopened(dir / "prefs.json");
    EXPECT_EQ(reopened.GetInt("isDefault", 0), 1);
}

}  // namespace
}  // namespace kavlo
