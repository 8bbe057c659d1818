// The composition root: which adapters a data folder and a configuration give.
#include <gtest/gtest.h>

#include "cmd/common/PlatformRuntime.h"
#include "platform/ads/AdNetworkSimulator.h"
#include "platform/analytics/EventLogAnalytics.h"
#include "platform/analytics/SqliteEventLog.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/links/StoreLinkService.h"
#include "platform/push/NullPushService.h"
#include "platform/services/Platform.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

TEST(PlatformRuntime, TheDefaultsKeepEverythingInTheDataFolder) {
    test::TempDir dir;
    {
        PlatformRuntime runtime(dir / "data", Configuration());
        runtime.Install();
        const PlatformServices& p = Platform();
        EXPECT_EQ(p.analytics, &runtime.analytics());
        EXPECT_EQ(p.ads, &runtime.ads());
        EXPECT_EQ(p.documents, &runtime.documents());
        EXPECT_EQ(p.links, &runtime.links());
        EXPECT_NE(dynamic_cast<NullPushService*>(p.push), nullptr) << "no broker: no push";
        EXPECT_EQ(runtime.links().domain(), "https://kavlo.link.example");
        EXPECT_EQ(runtime.documents().Describe(),
                  "sqlite:" + (dir / "data" / "catalogue.sqlite").string());
        EXPECT_FALSE(runtime.analytics().AnalyticsCollectionEnabled()) << "the app switches it on";

        runtime.analytics().SetAnalyticsCollectionEnabled(true);
        runtime.analytics().LogEvent("story_start", "abc", "start");
        ASSERT_TRUE(runtime.analytics().Flush());
    }
    EXPECT_EQ(Platform().analytics, nullptr) << "emptied at the end of the run";
    std::vector<AnalyticsEvent> events;
    ASSERT_TRUE(SqliteEventLog(dir / "data" / "analytics.db").ReadAll(events).Ok());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "story_start");

    // The same install id on the next run of the same data folder.
    PlatformRuntime again(dir / "data", Configuration());
    EXPECT_EQ(again.analytics().installId(), events[0].installId);
}

TEST(PlatformRuntime, TheConfigurationChoosesAndRefusesWhatIsWrong) {
    test::TempDir dir;
    auto config = Configuration::FromText(
        R"({"ads": {"interstitialReadySeconds": 7, "rewardedVideoFillRate": 0.25},
            "analytics": {"url": "sqlite:events/log.db"},
            "deployment": {"deeplinkDomain": "https://links.read.example/"}})");
    std::filesystem::create_directories(dir / "data" / "events");
    {
        PlatformRuntime runtime(dir / "data", config);
        runtime.Install();
        EXPECT_EQ(runtime.ads().settings().interstitialReadySeconds, 7);
        EXPECT_EQ(runtime.ads().settings().rewardedVideoFillRate, 0.25);
        EXPECT_EQ(runtime.analytics().log().Describe(),
                  "sqlite:" + (dir / "data" / "events" / "log.db").string());
        EXPECT_EQ(runtime.links().domain(), "https://links.read.example");
    }
    for (const char* bad : {R"({"analytics": {"url": "mysql://db"}})", R"({"push": {"port": 0}})",
                            R"({"store": {"url": "mongodb://db"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PlatformRuntime(dir / "data", Configuration::FromText(bad)),
                     std::invalid_argument);
    }
}

TEST(PlatformRuntime, OneRunServesTheLinkHandOffOfItsDataFolder) {
    test::TempDir dir;
    PlatformRuntime first(dir / "data", Configuration());
    first.Install();
    std::string why;
    EXPECT_EQ(first.ServeLinkHandoff(why), LinkHandoffServer::StartError::None) << why;
    PlatformRuntime second(dir / "data", Configuration());
    EXPECT_EQ(second.ServeLinkHandoff(why), LinkHandoffServer::StartError::AlreadyRunning);
    EXPECT_NE(why.find("another Kavlo runs"), std::string::npos) << why;
}

}  // namespace
}  // namespace kavlo
