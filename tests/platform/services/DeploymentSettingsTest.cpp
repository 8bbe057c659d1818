/*
 * Checks where the deployment values come from and how the store links are built out of them. A
 * default object supplies the build's own values, a JSON text overrides all nine keys, and a third
 * text holds five malformed values that must give way to the build's. Values travel from the text
 * through Configuration and FromConfiguration to the getters, while running code reaches them
 * through the settings pointer of a RunContext.
 */
#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "platform/scene/RunContext.h"
#include "platform/services/Configuration.h"
#include "platform/services/DeploymentSettings.h"

namespace kavlo {
namespace {

TEST(DeploymentSettings, BuildValuesWithoutConfiguration) {
    const DeploymentSettings s;
    EXPECT_EQ(s.PackageID(), "zod.idorir.kavlo");
    EXPECT_EQ(s.AndroidAppURL(), "market://details?id=zod.idorir.kavlo");
    EXPECT_EQ(s.PlaystoreURL(),
              "https://" + s.AndroidStoreWebHost() + "/store/apps/details?id=zod.idorir.kavlo");
    // The expected links are assembled from the getters, so a build with other hosts or another
    // listing name still passes. Only the form of the identifier is fixed: exactly ten characters,
    // all digits.
    const std::string id = s.iOSAPPID();
    EXPECT_EQ(id.size(), 10u);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(s.iOSAppURL(), "itms-apps://" + s.iOSStoreHost() + "/app/id" + id);
    EXPECT_EQ(s.AppstoreURL(),
              "https://" + s.iOSStoreWebHost() + "/us/app/" + s.StoreListingName() + "/id" + id);
    EXPECT_TRUE(s.BucketPath().starts_with("gs://"));
    EXPECT_FALSE(s.BucketPath().ends_with("/"));
    EXPECT_TRUE(s.DeeplinkDomain().starts_with("https://"));
    EXPECT_TRUE(s.DeeplinkDomain().ends_with("/"));
    EXPECT_FALSE(s.AdsAppKey().empty());
    // An empty configuration gives the same values, and so does a run without settings.
    EXPECT_EQ(DeploymentSettings::FromConfiguration(Configuration()).iOSAPPID(), id);
    EXPECT_EQ(DeploymentSettings::Of(RunContext{}).DeeplinkDomain(), s.DeeplinkDomain());
}

TEST(DeploymentSettings, ConfiguredValues) {
    const auto s = DeploymentSettings::FromConfiguration(Configuration::FromText(R"({"deployment":{
        "packageId":"org.example.reader", "iosAppId":"1000000001",
        "iosStoreHost":"store.test", "iosStoreWebHost":"web.store.test",
        "androidStoreWebHost":"other.store.test", "storeListingName":"my-reader",
        "bucketPath":"gs://bucket.test", "deeplinkDomain":"https://links.test/",
        "adsAppKey":"0123abcde"}})"));
    EXPECT_EQ(s.AndroidAppURL(), "market://details?id=org.example.reader");
    EXPECT_EQ(s.PlaystoreURL(),
              "https://other.store.test/store/apps/details?id=org.example.reader");
    EXPECT_EQ(s.iOSAppURL(), "itms-apps://store.test/app/id1000000001");
    EXPECT_EQ(s.AppstoreURL(), "https://web.store.test/us/app/my-reader/id1000000001");
    EXPECT_EQ(s.BucketPath(), "gs://bucket.test");
    EXPECT_EQ(s.DeeplinkDomain(), "https://links.test/");
    EXPECT_EQ(s.AdsAppKey(), "0123abcde");
    RunContext run;
    // The context keeps a plain pointer, so s has to outlive run. Of hands back that same object
    // and not a copy, which is why the addresses are compared.
    run.settings = &s;
    EXPECT_EQ(&DeploymentSettings::Of(run), &s);
    // A store identifier written as a number counts as its digits.
    const auto numeric = DeploymentSettings::FromConfiguration(
        Configuration::FromText(R"({"deployment":{"iosAppId":1000000002}})"));
    EXPECT_EQ(numeric.iOSAPPID(), "1000000002");
}

TEST(DeploymentSettings, MalformedValuesFallBackToTheBuildsAndAreReportedOnce) {
    const DeploymentSettings build;
    // Must exist before the settings are read, or their error lines would go unrecorded.
    LogRecorder log;
    // Each value breaks one rule: five digits instead of ten, http instead of https, a folder
    // after the bucket name, spaces and slashes in the listing name, and a path with a query in a
    // host.
    const auto s = DeploymentSettings::FromConfiguration(Configuration::FromText(R"({"deployment":{
        "iosAppId":"12345", "deeplinkDomain":"http://links.test/", "bucketPath":"gs://a/b",
        "storeListingName":"a b/../c", "iosStoreHost":"evil.test/path?x="}})"));
    EXPECT_EQ(s.iOSAPPID(), build.iOSAPPID());
    EXPECT_EQ(s.DeeplinkDomain(), build.DeeplinkDomain());
    EXPECT_EQ(s.BucketPath(), build.BucketPath());
    EXPECT_EQ(s.StoreListingName(), build.StoreListingName());
    EXPECT_EQ(s.iOSStoreHost(), build.iOSStoreHost());
    EXPECT_EQ(s.iOSAppURL(), build.iOSAppURL());
    // Counted after the getters have run, some of them over the same setting twice (iOSAppURL uses
    // both the identifier and the host). The count stays at 5 because a getter does not report
    // again.
    EXPECT_EQ(log.Count(LogLevel::Error), 5u) << "one line per wrong setting, read once";
    EXPECT_TRUE(log.Contains("deployment.iosAppId \"12345\" is not valid"));
}

}  // namespace
}  // namespace kavlo
