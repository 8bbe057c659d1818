#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cmd/common/DesktopFolders.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

TEST(DesktopFolders, XdgVariablesSetUnsetOrRelative) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        std::optional<fs::path> dataDir;
        DesktopFolders expected;
    };
    const std::map<std::string, std::string> all = {{"HOME", "/home/r"},
                                                    {"XDG_DATA_HOME", "/x/data"},
                                                    {"XDG_CONFIG_HOME", "/x/config"},
                                                    {"XDG_CACHE_HOME", "/x/cache"},
                                                    {"XDG_STATE_HOME", "/x/state"}};
    const DesktopFolders defaults{"/home/r/.local/share/kavlo", "/home/r/.config/kavlo",
                                  "/home/r/.cache/kavlo", "/home/r/.local/state/kavlo"};
    const std::vector<Case> cases = {
        {"all set",
         all,
         std::nullopt,
         {"/x/data/kavlo", "/x/config/kavlo", "/x/cache/kavlo", "/x/state/kavlo"}},
        {"none set", {{"HOME", "/home/r"}}, std::nullopt, defaults},
        {"set but empty",
         {{"HOME", "/home/r"},
          {"XDG_DATA_HOME", ""},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_CACHE_HOME", ""},
          {"XDG_STATE_HOME", ""}},
         std::nullopt,
         defaults},
        // Relative values are ignored, as the standard says.
        {"relative",
         {{"HOME", "/home/r"},
          {"XDG_DATA_HOME", "data"},
          {"XDG_CONFIG_HOME", "./config"},
          {"XDG_CACHE_HOME", "cache/"},
          {"XDG_STATE_HOME", "../state"}},
         std::nullopt,
         defaults},
        {"no HOME: the user's entry",
         {},
         std::nullopt,
         {"/etc-home/.local/share/kavlo", "/etc-home/.config/kavlo", "/etc-home/.cache/kavlo",
          "/etc-home/.local/state/kavlo"}},
        {"relative HOME: the user's entry",
         {{"HOME", "home"}},
         std::nullopt,
         {"/etc-home/.local/share/kavlo", "/etc-home/.config/kavlo", "/etc-home/.cache/kavlo",
          "/etc-home/.local/state/kavlo"}},
        // --data-dir wins over XDG_DATA_HOME and is made absolute against the working folder.
        {"relative --data-dir",
         all,
         fs::path("data"),
         {"/work/here/data", "/x/config/kavlo", "/x/cache/kavlo", "/x/state/kavlo"}},
        {"--data-dir with dots",
         all,
         fs::path("./a/../b/"),
         {"/work/here/b/", "/x/config/kavlo", "/x/cache/kavlo", "/x/state/kavlo"}},
        {"absolute --data-dir",
         all,
         fs::path("/elsewhere/d"),
         {"/elsewhere/d", "/x/config/kavlo", "/x/cache/kavlo", "/x/state/kavlo"}},
        {"empty --data-dir: the default",
         all,
         fs::path(""),
         {"/x/data/kavlo", "/x/config/kavlo", "/x/cache/kavlo", "/x/state/kavlo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DesktopFolders got = DesktopFolders::Resolve(
            [&](const char* name) -> const char* {
                auto it = c.environment.find(name);
                return it == c.environment.end() ? nullptr : it->second.c_str();
            },
            c.dataDir, "/work/here", "/etc-home");
        EXPECT_EQ(got.data, c.expected.data);
        EXPECT_EQ(got.config, c.expected.config);
        EXPECT_EQ(got.cache, c.expected.cache);
        EXPECT_EQ(got.state, c.expected.state);
        // The default data folder's state is the state folder itself; any other has its own.
        if (!c.dataDir || c.dataDir->empty())
            EXPECT_EQ(got.FolderState(), got.state);
        else
            EXPECT_EQ(got.FolderState().parent_path(), got.state / "folders");
    }
}

TEST(DesktopFolders, EachDataFolderOtherThanTheDefaultHasAStateFolderOfItsOwn) {
    const auto env = [](const char* name) -> const char* {
        return std::string(name) == "XDG_STATE_HOME" ? "/x/state" : nullptr;
    };
    const auto a = DesktopFolders::Resolve(env, fs::path("/srv/one/data"), "/", "/home/r");
    const auto again = DesktopFolders::Resolve(env, fs::path("/srv/one/./data/"), "/", "/home/r");
    const auto b = DesktopFolders::Resolve(env, fs::path("/srv/two/data"), "/", "/home/r");
    const auto odd = DesktopFolders::Resolve(env, fs::path("/srv/a b/da ta"), "/", "/home/r");
    const auto home =
        DesktopFolders::Resolve(env, fs::path("/home/r/.local/share/kavlo"), "/", "/home/r");
    EXPECT_EQ(a.LogFile().parent_path().parent_path(), "/x/state/kavlo/folders");
    EXPECT_EQ(a.LogFile().parent_path().filename().string().rfind("data-", 0), 0u);
    EXPECT_EQ(a.LogFile(), again.LogFile()) << "the same folder, written another way";
    EXPECT_NE(a.LogFile(), b.LogFile());
    EXPECT_NE(a.WindowSizeFile(), b.WindowSizeFile());
    EXPECT_EQ(odd.FolderState().filename().string().rfind("da_ta-", 0), 0u);
    EXPECT_EQ(home.LogFile(), "/x/state/kavlo/kavlo.log") << "the default folder given by name";
}

TEST(DesktopFolders, FilesInTheirFolders) {
    // Four distinct roots show at once if a file is placed in the wrong folder.
    const DesktopFolders f{"/d", "/c", "/k", "/s"};
    EXPECT_EQ(f.ConfigFile(), "/c/config.json");
    EXPECT_EQ(f.PictureCache(), "/k/pictures");
    EXPECT_EQ(f.LogFile(), "/s/kavlo.log");
    EXPECT_EQ(f.WindowSizeFile(), "/s/window-size");
}

}  // namespace
}  // namespace kavlo
