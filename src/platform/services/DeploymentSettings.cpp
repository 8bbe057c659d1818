/*
 * Turns the "deployment.*" configuration keys into checked values and builds store addresses from
 * them. A Setting ties a key to a built-in value and a shape check; Read takes the configured
 * value if it passes and the built-in one otherwise, so a bad entry is reported without stopping
 * the run. The address builders join the stored parts without escaping, so the checks are what
 * keeps spaces and slashes out of those parts. Of picks the run's settings or one shared default
 * object.
 */
#include "platform/services/DeploymentSettings.h"

#include <string_view>

#include "platform/log/Log.h"
#include "platform/scene/RunContext.h"
#include "platform/services/Configuration.h"

namespace kavlo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Plain ASCII ranges, independent of the locale; unlike isalnum, they also accept negative char
// values, for which they give false.
bool IsLetterOrDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool AllOf(std::string_view text, bool (*allowed)(char)) {
    // Without this an empty text would pass, as the loop would find nothing to refuse.
    if (text.empty()) return false;
    for (char c : text)
        if (!allowed(c)) return false;
    return true;
}

// A host name: letters, digits, "-" and ".".
bool IsHost(std::string_view text) {
    // Neither ":" nor "/" is allowed, so a host with a port or a path, such as
    // "store.example:8080", fails.
    return AllOf(text, [](char c) { return IsLetterOrDigit(c) || c == '-' || c == '.'; });
}

// One deployment setting: its configuration key, this build's value, and the shape a configured
// value must have (it ends up in store links, share links and bucket paths).
struct Setting {
    const char* key;
    const char* buildValue;
    // A plain function pointer, which functions and lambdas without captures convert to, so that
    // the settings can be constexpr.
    bool (*valid)(std::string_view);
};

// The values of this build, in one place. The hosts are placeholders under the reserved
// ".example" domain: a real deployment sets its own in the configuration.
constexpr Setting kPackageID{
    "deployment.packageId", "zod.idorir.kavlo", [](std::string_view v) {
        return AllOf(v, [](char c) { return IsLetterOrDigit(c) || c == '.' || c == '_'; });
    }};
// Both tests are needed: "123456789" has only digits but is one short, and ten letters have the
// right length only.
constexpr Setting kIOSAppID{"deployment.iosAppId", "1612345678",
                            [](std::string_view v) { return v.size() == 10 && AllOf(v, IsDigit); }};
constexpr Setting kIOSStoreHost{"deployment.iosStoreHost", "apps.iphone-store.example", IsHost};
constexpr Setting kIOSStoreWebHost{"deployment.iosStoreWebHost", "apps.iphone-store.example",
                                   IsHost};
constexpr Setting kAndroidStoreWebHost{"deployment.androidStoreWebHost",
                                       "play.android-store.example", IsHost};
constexpr Setting kStoreListingName{
    "deployment.storeListingName", "kavlo-stories", [](std::string_view v) {
        return AllOf(v,
                     [](char c) { return IsLetterOrDigit(c) || c == '-' || c == '_' || c == '.'; });
    }};
constexpr Setting kBucketPath{
    "deployment.bucketPath", "gs://kavlo-catalogue.bucket.example",
    [](std::string_view v) { return v.starts_with("gs://") && IsHost(v.substr(5)); }};
constexpr Setting kDeeplinkDomain{
    "deployment.deeplinkDomain", "https://kavlo.link.example/", [](std::string_view v) {
        return v.starts_with("https://") && v.ends_with("/") && IsHost(v.substr(8, v.size() - 9));
    }};
// The store page that the desktop opens in the browser: an https address without spaces or
// control characters; "" for the Android store's web page.
constexpr Setting kDesktopStoreUrl{"deployment.desktopStoreUrl", "", [](std::string_view v) {
                                       return v.starts_with("https://") && v.size() > 8 &&
                                              AllOf(v, [](char c) { return c > ' ' && c != 0x7f; });
                                   }};
constexpr Setting kAdsAppKey{"deployment.adsAppKey", "a3f91c07e",
                             [](std::string_view v) { return !v.empty(); }};

void Report(const Setting& setting, const std::string& value) {
    Log::Error("The configured {0} \"{1}\" is not valid; using \"{2}\"", setting.key, value,
               setting.buildValue);
}

std::string Read(const Configuration& config, const Setting& setting) {
    // An absent key is normal and is not reported, unlike a present value that fails its check.
    if (!config.Has(setting.key)) return setting.buildValue;
    std::string value = config.GetString(setting.key, "");
    // A number in the file (an unquoted store identifier) counts as its digits.
    if (value.empty() && config.GetInt(setting.key, -1) >= 0)
        value = std::to_string(config.GetInt(setting.key, -1));
    if (setting.valid(value)) return value;
    Report(setting, value);
    return setting.buildValue;
}

}  // namespace

// desktopStoreUrl_ is not listed because it starts empty, which is also its built-in value.
DeploymentSettings::DeploymentSettings()
    : packageId_(kPackageID.buildValue),
      iosAppId_(kIOSAppID.buildValue),
      iosStoreHost_(kIOSStoreHost.buildValue),
      iosStoreWebHost_(kIOSStoreWebHost.buildValue),
      androidStoreWebHost_(kAndroidStoreWebHost.buildValue),
      storeListingName_(kStoreListingName.buildValue),
      bucketPath_(kBucketPath.buildValue),
      deeplinkDomain_(kDeeplinkDomain.buildValue),
      adsAppKey_(kAdsAppKey.buildValue) {}

// Overwrites every field of a default-made value. A new setting needs its line here, or it keeps
// its built-in value whatever the configuration says.
DeploymentSettings DeploymentSettings::FromConfiguration(const Configuration& config) {
    DeploymentSettings s;
    s.packageId_ = Read(config, kPackageID);
    s.iosAppId_ = Read(config, kIOSAppID);
    s.iosStoreHost_ = Read(config, kIOSStoreHost);
    s.iosStoreWebHost_ = Read(config, kIOSStoreWebHost);
    s.androidStoreWebHost_ = Read(config, kAndroidStoreWebHost);
    s.storeListingName_ = Read(config, kStoreListingName);
    s.bucketPath_ = Read(config, kBucketPath);
    s.deeplinkDomain_ = Read(config, kDeeplinkDomain);
    s.adsAppKey_ = Read(config, kAdsAppKey);
    s.desktopStoreUrl_ = Read(config, kDesktopStoreUrl);
    return s;
}

const DeploymentSettings& DeploymentSettings::Of(const RunContext& context) {
    // Made once, on the first call, and kept until the program ends, so a reference to it stays
    // valid. A reference to the run's own settings lasts only as long as they do.
    static const DeploymentSettings build;
    return context.settings ? *context.settings : build;
}

std::string DeploymentSettings::DesktopStoreURL() const {
    return desktopStoreUrl_.empty() ? PlaystoreURL() : desktopStoreUrl_;
}

std::string DeploymentSettings::StoreAppURL(DevicePlatform platform) const {
    // Has no default case, so compilers can warn when a new platform is not handled; a value
    // outside the cases gets the Android address.
    switch (platform) {
        case DevicePlatform::IPhone:
            return iOSAppURL();
        case DevicePlatform::Desktop:
            return DesktopStoreURL();
        case DevicePlatform::Android:
            break;
    }
    return AndroidAppURL();
}

std::string DeploymentSettings::AndroidAppURL() const {
    return "market://details?id=" + packageId_;
}
std::string DeploymentSettings::iOSAppURL() const {
    return "itms-apps://" + iosStoreHost_ + "/app/id" + iosAppId_;
}
std::string DeploymentSettings::PlaystoreURL() const {
    return "https://" + androidStoreWebHost_ + "/store/apps/details?id=" + packageId_;
}
std::string DeploymentSettings::AppstoreURL() const {
    return "https://" + iosStoreWebHost_ + "/us/app/" + storeListingName_ + "/id" + iosAppId_;
}

}  // namespace kavlo
