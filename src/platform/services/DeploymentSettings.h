#pragma once

#include <string>

#include "platform/services/AppServices.h"

namespace kavlo {

class Configuration;
struct RunContext;

// The deployment's own values: store identifiers and hosts, the file store bucket, the share-link
// domain, the package identifier, the ad SDK key. Read once from the configuration (the
// "deployment.*" keys of docs/configuration.md) by the program that starts the run, and handed to
// the adapters and, through the run context, to the app. A default-made value holds this build's
// values.
class DeploymentSettings {
  public:
    DeploymentSettings();
    // A configured value of the wrong shape is reported at error level and this build's value is
    // used instead.
    static DeploymentSettings FromConfiguration(const Configuration& config);
    // The settings of a run, or this build's values when the run has none.
    static const DeploymentSettings& Of(const RunContext& context);

    // The package identifier, also the iPhone bundle identifier of share links.
    const std::string& PackageID() const { return packageId_; }
    // The numeric iPhone store identifier: 10 decimal digits.
    const std::string& iOSAPPID() const { return iosAppId_; }
    // Host of the iPhone store app's links, of the iPhone store's web site, of the Android
    // store's web site; the name of the iPhone store listing (a path segment).
    const std::string& iOSStoreHost() const { return iosStoreHost_; }
    const std::string& iOSStoreWebHost() const { return iosStoreWebHost_; }
    const std::string& AndroidStoreWebHost() const { return androidStoreWebHost_; }
    const std::string& StoreListingName() const { return storeListingName_; }
    // "gs://" followed by the file store bucket's host, without a trailing "/".
    const std::string& BucketPath() const { return bucketPath_; }
    // Secure web address of the share-link domain, ending in "/".
    const std::string& DeeplinkDomain() const { return deeplinkDomain_; }
    // The ad SDK's app key.
    const std::string& AdsAppKey() const { return adsAppKey_; }

    // Store addresses built from the settings above.
    // "market://details?id=" + PackageID
    std::string AndroidAppURL() const;
    // "itms-apps://" + iOSStoreHost + "/app/id" + iOSAPPID
    std::string iOSAppURL() const;
    // "https://" + AndroidStoreWebHost + "/store/apps/details?id=" + PackageID
    std::string PlaystoreURL() const;
    // "https://" + iOSStoreWebHost + "/us/app/" + StoreListingName + "/id" + iOSAPPID
    std::string AppstoreURL() const;
    // The store page a desktop opens in the browser: "deployment.desktopStoreUrl" (an https
    // address), else PlaystoreURL. A desktop has no store app for market:// links.
    std::string DesktopStoreURL() const;
    // Where "Rate" and "Update now" lead on `platform`: iOSAppURL on iPhone, DesktopStoreURL on
    // the desktop, AndroidAppURL elsewhere.
    std::string StoreAppURL(DevicePlatform platform) const;

  private:
    std::string packageId_;
    std::string iosAppId_;
    std::string iosStoreHost_;
    std::string iosStoreWebHost_;
    std::string androidStoreWebHost_;
    std::string storeListingName_;
    std::string bucketPath_;
    std::string deeplinkDomain_;
    std::string adsAppKey_;
    std::string desktopStoreUrl_;
};

}  // namespace kavlo
