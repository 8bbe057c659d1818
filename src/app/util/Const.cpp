#include "app/util/Const.h"

#include <mutex>
#include <set>
#include <string_view>

#include "platform/log/Log.h"
#include "platform/services/Configuration.h"
#include "platform/services/Platform.h"

namespace kavlo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool AllOf(std::string_view text, bool (*allowed)(char)) {
    if (text.empty()) return false;
    for (char c : text)
        if (!allowed(c)) return false;
    return true;
}

// A host name: letters, digits, "-" and ".".
bool IsHost(std::string_view text) {
    return AllOf(text, [](char c) { return IsLetterOrDigit(c) || c == '-' || c == '.'; });
}

// One deployment setting: its configuration key, this build's value, and the shape a configured
// value must have (it ends up in store links, share links and bucket paths).
struct Setting {
    const char* key;
    const char* buildValue;
    bool (*valid)(std::string_view);
};

// The values of this build, in one place. The hosts are placeholders under the reserved
// ".example" domain: a real deployment sets its own in the configuration.
constexpr Setting kPackageID{
    "deployment.packageId", "zod.idorir.kavlo", [](std::string_view v) {
        return AllOf(v, [](char c) { return IsLetterOrDigit(c) || c == '.' || c == '_'; });
    }};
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
constexpr Setting kAdsAppKey{"deployment.adsAppKey", "a3f91c07e",
                             [](std::string_view v) { return !v.empty(); }};

// A wrong value is reported once per key and value, not at every read.
void ReportOnce(const Setting& setting, const std::string& value) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(std::string(setting.key) + "=" + value).second) return;
    }
    Log::Error("The configured {0} \"{1}\" is not valid; using \"{2}\"", setting.key, value,
               setting.buildValue);
}

std::string Read(const Setting& setting) {
    const Configuration* config = Platform().config;
    if (!config || !config->Has(setting.key)) return setting.buildValue;
    std::string value = config->GetString(setting.key, "");
    // A number in the file (an unquoted store identifier) counts as its digits.
    if (value.empty() && config->GetInt(setting.key, -1) >= 0)
        value = std::to_string(config->GetInt(setting.key, -1));
    if (setting.valid(value)) return value;
    ReportOnce(setting, value);
    return setting.buildValue;
}

}  // namespace

std::string Const::PackageID() { return Read(kPackageID); }
std::string Const::iOSAPPID() { return Read(kIOSAppID); }
std::string Const::iOSStoreHost() { return Read(kIOSStoreHost); }
std::string Const::iOSStoreWebHost() { return Read(kIOSStoreWebHost); }
std::string Const::AndroidStoreWebHost() { return Read(kAndroidStoreWebHost); }
std::string Const::StoreListingName() { return Read(kStoreListingName); }
std::string Const::BucketPath() { return Read(kBucketPath); }
std::string Const::DeeplinkDomain() { return Read(kDeeplinkDomain); }
std::string Const::AdsAppKey() { return Read(kAdsAppKey); }

std::string Const::AndroidAppURL() { return "market://details?id=" + PackageID(); }
std::string Const::iOSAppURL() { return "itms-apps://" + iOSStoreHost() + "/app/id" + iOSAPPID(); }
std::string Const::PlaystoreURL() {
    return "https://" + AndroidStoreWebHost() + "/store/apps/details?id=" + PackageID();
}
std::string Const::AppstoreURL() {
    return "https://" + iOSStoreWebHost() + "/us/app/" + StoreListingName() + "/id" + iOSAPPID();
}

}  // namespace kavlo
