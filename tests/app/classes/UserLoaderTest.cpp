/*
 * Checks which profile the app starts with for a given stored text, and what becomes of text that
 * cannot be read. Load reports Loaded, New for empty or null text, or Unreadable, in which case
 * the caller gets a new profile and the raw text is put aside. The copy goes to a file in the data
 * folder, to a preference key when there is no app service, and nowhere when the preferences are
 * missing too. It has to be made during Load, because the next save replaces the stored profile.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProfileFixture.h"
#include "app/classes/ReaderProfile.h"
#include "app/classes/UserLoader.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"

namespace kavlo {
namespace {

using Outcome = UserLoader::Result::Outcome;

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, which matches none of the texts expected here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UserLoaderTest : public test::ProfileFixture {};

TEST_F(UserLoaderTest, LoadedAndNothingStored) {
    // The temporary profile is gone after this line; the wish reaches Load through the
    // preferences, where AddToWishList has stored it.
    ReaderProfile(services).AddToWishList("w");
    auto loaded = UserLoader::Load(prefs->GetString(Const::PrefsKey), services);
    EXPECT_EQ(loaded.outcome, Outcome::Loaded);
    EXPECT_THAT(loaded.user.wishlish, ::testing::ElementsAre("w"));
    EXPECT_TRUE(loaded.error.empty());

    LogRecorder log;
    for (const char* text : {"", "null"}) {
        auto fresh = UserLoader::Load(text, services);
        EXPECT_EQ(fresh.outcome, Outcome::New) << text;
        EXPECT_TRUE(fresh.user.wishlish.empty());
        EXPECT_EQ(fresh.user.platform, "android");
        EXPECT_TRUE(fresh.backupPath.empty());
    }
    // Having no profile yet is a normal start, so it must not be logged as an error.
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

// A profile read back starts from the device's construction values: one stored without
// "platform" on an iPhone reads as "ios"; a stored platform is kept whatever the device.
TEST_F(UserLoaderTest, APlatformMissingFromTheStoredTextIsTheDevicesOwn) {
    app->SetPlatform(DevicePlatform::IPhone);
    EXPECT_EQ(UserLoader::Load(R"({"name":"n"})", services).user.platform, "ios");
    EXPECT_EQ(UserLoader::Load(R"({"platform":"android"})", services).user.platform, "android");
    app->SetPlatform(DevicePlatform::Android);
    EXPECT_EQ(UserLoader::Load(R"({"name":"n"})", services).user.platform, "android");
}

TEST_F(UserLoaderTest, UnreadableTextIsKeptInTheDataFolder) {
    const std::string broken = R"({"name":"r","wishlish":["a","b"],"stories":[{"id":"s","prog)";
    prefs->SetString(Const::PrefsKey, broken);
    LogRecorder log;
    auto result = UserLoader::Load(prefs->GetString(Const::PrefsKey), services);
    EXPECT_EQ(result.outcome, Outcome::Unreadable);
    EXPECT_THAT(result.error, ::testing::HasSubstr("not valid JSON"));
    // The name and the wish list stand complete before the cut, but nothing of a half-read profile
    // may show up in the new one.
    EXPECT_TRUE(result.user.wishlish.empty()) << "a new profile to go on with";
    ASSERT_FALSE(result.backupPath.empty());
    EXPECT_TRUE(result.backupPath.starts_with(app->PersistentDataPath() + "/profile-backups/"))
        << result.backupPath;
    EXPECT_EQ(ReadFile(result.backupPath), broken);
    // The profile has fields for an email and a token, so other accounts on the machine must not
    // be able to read the copy.
    EXPECT_EQ(std::filesystem::status(result.backupPath).permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    ASSERT_EQ(log.Texts(LogLevel::Error).size(), 1u);
    EXPECT_THAT(log.Texts(LogLevel::Error)[0],
                ::testing::AllOf(::testing::HasSubstr(result.backupPath),
                                 ::testing::HasSubstr("a new profile is used")));

    // The next save replaces "userdata"; the copy stays. A second failure gets its own file.
    result.user.SaveProgress("s", "e", 0, 1);
    EXPECT_EQ(ReadFile(result.backupPath), broken);
    auto second = UserLoader::Load("{oops", services);
    // Two failures in quick succession still need different names, or the second copy would
    // overwrite the first.
    EXPECT_NE(second.backupPath, result.backupPath);
    EXPECT_EQ(ReadFile(second.backupPath), "{oops");
    EXPECT_EQ(ReadFile(result.backupPath), broken);
}

TEST_F(UserLoaderTest, WithoutADataFolderTheTextGoesToAPreferenceKey) {
    services.app = nullptr;
    const std::string broken = R"({"stories":[{"progress":"x"}]})";
    auto result = UserLoader::Load(broken, services);
    EXPECT_EQ(result.outcome, Outcome::Unreadable);
    // Here backupPath is a description and not a file path. The key is what follows the
    // "preference key " prefix, so the prefix must hold before it is cut off below.
    ASSERT_TRUE(result.backupPath.starts_with("preference key userdata.unreadable-"))
        << result.backupPath;
    const std::string key = result.backupPath.substr(std::string("preference key ").size());
    Restart();
    EXPECT_EQ(prefs->GetString(key), broken) << "kept in the preference file";
}

TEST_F(UserLoaderTest, NowhereToKeepTheTextIsReported) {
    services.app = nullptr;
    services.prefs = nullptr;
    LogRecorder log;
    auto result = UserLoader::Load("[1,", services);
    EXPECT_EQ(result.outcome, Outcome::Unreadable);
    // The empty path tells the caller that no copy exists; Load still returns a result with both
    // services null.
    EXPECT_TRUE(result.backupPath.empty());
    EXPECT_TRUE(log.Contains("could not be kept"));
}

}  // namespace
}  // namespace kavlo
