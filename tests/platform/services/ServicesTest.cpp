#include <gtest/gtest.h>

#include <fstream>

#include "platform/log/Log.h"
#include "platform/services/Configuration.h"
#include "platform/services/LinuxAppServices.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

TEST(Log, NumberedPlaceholdersAndLevels) {
    LogRecorder log;
    Log::Info("Received dynamic link {0}", "https://x/?story=a");
    Log::Error("{1} before {0}", "b", "a");
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Texts(LogLevel::Info), std::vector<std::string>{"Received dynamic link https://x/?story=a"});
    EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{"a before b"});
}

TEST(Configuration, DottedKeysDefaultsAndEnvironment) {
    auto config = Configuration::FromText(R"({"store":{"url":"sqlite:/x.db"},"ads":{"fill":0.5,"n":3,"on":true}})");
    EXPECT_EQ(config.GetString("store.url"), "sqlite:/x.db");
    EXPECT_EQ(config.GetString("store.missing", "d"), "d");
    EXPECT_DOUBLE_EQ(config.GetDouble("ads.fill"), 0.5);
    EXPECT_EQ(config.GetInt("ads.n"), 3);
    EXPECT_TRUE(config.GetBool("ads.on"));
    EXPECT_EQ(config.GetInt("ads.fill", 9), 9) << "a floating number is not a whole number";
    config.SetString("push.broker", "127.0.0.1:1883");
    EXPECT_EQ(config.GetString("push.broker"), "127.0.0.1:1883");
    setenv("KAVLO_TEST_SECRET", "s3cret", 1);
    EXPECT_EQ(config.EnvOr("KAVLO_TEST_SECRET", "store.password"), "s3cret");
    unsetenv("KAVLO_TEST_SECRET");
    EXPECT_EQ(config.EnvOr("KAVLO_TEST_SECRET", "store.password", "none"), "none");
    EXPECT_THROW(Configuration::FromText("[1,2"), std::runtime_error);
}

TEST(LinuxAppServices, FilesFoldersAndRecordedUrls) {
    test::TempDir dir;
    LinuxAppServices app(dir.str());
    EXPECT_FALSE(app.IsIPhone());
    EXPECT_EQ(app.PersistentDataPath(), dir.str());
    EXPECT_EQ(app.InvalidPathChars(), std::vector<char>{'\0'});
    const std::string nested = dir.str() + "/a/b/c";
    EXPECT_FALSE(app.DirectoryExists(nested));
    EXPECT_TRUE(app.CreateDirectory(nested));
    EXPECT_TRUE(app.DirectoryExists(nested));
    EXPECT_FALSE(app.FileExists(nested));
    std::ofstream(nested + "/f.pdf") << "x";
    EXPECT_TRUE(app.FileExists(nested + "/f.pdf"));
    app.RecordOpenedUrls(true);
    app.OpenURL("market://details?id=zod.idorir.kavlo");
    EXPECT_EQ(app.openedUrls(), std::vector<std::string>{"market://details?id=zod.idorir.kavlo"});
    app.SetPlatform(DevicePlatform::IPhone);
    EXPECT_TRUE(app.IsIPhone());
}

TEST(LinuxAppServices, ReachabilityReadsTheRouteTable) {
    test::TempDir dir;
    const auto table = dir / "route";
    std::ofstream(table) << "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                            "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n";
    EXPECT_FALSE(HasDefaultRoute(table.string()));
    std::ofstream(table, std::ios::app) << "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n";
    EXPECT_TRUE(HasDefaultRoute(table.string()));
    EXPECT_FALSE(HasDefaultRoute((dir / "missing").string()));
    LinuxAppServices app(dir.str());
    app.SetReachabilityOverride(false);
    EXPECT_FALSE(app.InternetReachable());
}

}  // namespace
}  // namespace kavlo
