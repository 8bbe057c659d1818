/*
 * Checks where the application's constants come from: values built in, values read from the
 * "deployment" section of a configuration, and the return to the built-in ones when a configured
 * value is malformed. Each test points Platform().config at nothing or at a local Configuration
 * and then reads through Const. Since that pointer is shared by the whole process, the fixture
 * saves and restores the platform services around every test.
 */
#include <gtest/gtest.h>

#include "app/util/Const.h"
#include "platform/log/Log.h"
#include "platform/services/Configuration.h"
#include "platform/services/Platform.h"

namespace kavlo {
namespace {

// The tests leave Platform().config pointing at objects on their own stack. Putting the saved
// services back in TearDown keeps later code from following a pointer to a destroyed
// Configuration.
class ConstTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = Platform(); }
    void TearDown() override { Platform() = saved_; }
    PlatformServices saved_;
};

TEST_F(ConstTest, BuildValuesWithoutConfiguration) {
    Platform().config = nullptr;
    EXPECT_EQ(Const::PackageID(), "zod.idorir.kavlo");
    EXPECT_EQ(Const::AndroidAppURL(), "market://details?id=zod.idorir.kavlo");
    // The expected addresses are put together from the host getters, so this checks how the parts
    // are joined and does not pin the host names.
    EXPECT_EQ(Const::PlaystoreURL(), "https://" + Const::AndroidStoreWebHost() +
                                         "/store/apps/details?id=zod.idorir.kavlo");
    // Kept for the comparison at the end of the test. The two checks below together demand exactly
    // ten characters, all of them digits.
    const std::string id = Const::iOSAPPID();
    EXPECT_EQ(id.size(), 10u);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(Const::iOSAppURL(), "itms-apps://" + Const::iOSStoreHost() + "/app/id" + id);
    EXPECT_EQ(Const::AppstoreURL(), "https://" + Const::iOSStoreWebHost() + "/us/app/" +
                                        Const::StoreListingName() + "/id" + id);
    EXPECT_TRUE(Const::BucketPath().starts_with("gs://"));
    EXPECT_FALSE(Const::BucketPath().ends_with("/"));
    EXPECT_TRUE(Const::DeeplinkDomain().starts_with("https://"));
    EXPECT_TRUE(Const::DeeplinkDomain().ends_with("/"));
    EXPECT_FALSE(Const::AdsAppKey().empty());
    // An empty configuration gives the same values.
    Configuration empty;
    Platform().config = &empty;
    EXPECT_EQ(Const::iOSAPPID(), id);
}

TEST_F(ConstTest, ConfiguredValues) {
    auto config = Configuration::FromText(R"({"deployment":{
        "packageId":"org.example.reader", "iosAppId":"1000000001",
        "iosStoreHost":"store.test", "iosStoreWebHost":"web.store.test",
        "androidStoreWebHost":"other.store.test", "storeListingName":"my-reader",
        "bucketPath":"gs://bucket.test", "deeplinkDomain":"https://links.test/",
        "adsAppKey":"0123abcde"}})");
    Platform().config = &config;
    EXPECT_EQ(Const::AndroidAppURL(), "market://details?id=org.example.reader");
    EXPECT_EQ(Const::PlaystoreURL(),
              "https://other.store.test/store/apps/details?id=org.example.reader");
    EXPECT_EQ(Const::iOSAppURL(), "itms-apps://store.test/app/id1000000001");
    EXPECT_EQ(Const::AppstoreURL(), "https://web.store.test/us/app/my-reader/id1000000001");
    EXPECT_EQ(Const::BucketPath(), "gs://bucket.test");
    EXPECT_EQ(Const::DeeplinkDomain(), "https://links.test/");
    EXPECT_EQ(Const::AdsAppKey(), "0123abcde");
    // A store identifier written as a number counts as its digits.
    auto numeric = Configuration::FromText(R"({"deployment":{"iosAppId":1000000002}})");
    // The new configuration replaces the earlier one as a whole; it sets nothing but iosAppId,
    // here as a JSON number instead of a string.
    Platform().config = &numeric;
    EXPECT_EQ(Const::iOSAPPID(), "1000000002");
}

TEST_F(ConstTest, MalformedValuesFallBackOnceReported) {
    Platform().config = nullptr;
    // The built-in values are read while no configuration is set, as they are what each malformed
    // setting must fall back to.
    const std::string buildId = Const::iOSAPPID();
    const std::string buildDomain = Const::DeeplinkDomain();
    const std::string buildBucket = Const::BucketPath();
    const std::string buildListing = Const::StoreListingName();
    const std::string buildHost = Const::iOSStoreHost();
    // Every value here breaks the form of its setting: five digits instead of ten, http instead of
    // https, a path behind the bucket name, a listing name with a space and slashes, and a host
    // followed by a path and a query.
    auto config = Configuration::FromText(R"({"deployment":{
        "iosAppId":"12345", "deeplinkDomain":"http://links.test/", "bucketPath":"gs://a/b",
        "storeListingName":"a b/../c", "iosStoreHost":"evil.test/path?x="}})");
    Platform().config = &config;
    // The recorder has to exist before the first read, because the error is logged when a setting
    // is read. Six reads of five settings follow, with iosAppId read twice, and must give five
    // lines.
    LogRecorder log;
    EXPECT_EQ(Const::iOSAPPID(), buildId);
    EXPECT_EQ(Const::iOSAPPID(), buildId);
    EXPECT_EQ(Const::DeeplinkDomain(), buildDomain);
    EXPECT_EQ(Const::BucketPath(), buildBucket);
    EXPECT_EQ(Const::StoreListingName(), buildListing);
    EXPECT_EQ(Const::iOSStoreHost(), buildHost);
    EXPECT_EQ(log.Count(LogLevel::Error), 5u) << "one line per wrong setting, not per read";
    EXPECT_TRUE(log.Contains("deployment.iosAppId \"12345\" is not valid"));
}

}  // namespace
}  // namespace kavlo
