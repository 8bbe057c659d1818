#pragma once

#include <cstdint>
#include <string>

namespace kavlo {

// The app's named constants: its version codes, the catalogue's keys and collection names, and
// the deployment settings.
//
// The deployment settings (store identifiers and hosts, the file store bucket, the share-link
// domain, the package identifier, the ad SDK key) are read from the configuration
// (Platform().config) at each call, with the values of this build as defaults; the keys are
// listed in docs/configuration.md. A configured value of the wrong shape is reported once at
// error level and the build's value is used instead.
struct Const {
    // Version codes of this build.
    static constexpr int32_t AndroidVersionCode = 11;
    static constexpr int32_t iOSVerionCode = 5;

    // Document keys, collection names and fixed values of the catalogue.
    static constexpr const char* WebLink = "weblink";
    static constexpr const char* ID = "id";
    static constexpr const char* Index = "index";
    static constexpr const char* Icon = "icon";
    static constexpr const char* PortraitIcon = "portrait_icon";
    static constexpr const char* LandscapeIcon = "landscape_icon";
    static constexpr const char* Views = "views";
    static constexpr const char* Name = "name";
    static constexpr const char* Author = "author";
    static constexpr const char* Description = "description";
    static constexpr const char* Stories = "stories";
    static constexpr const char* Home = "home";
    static constexpr const char* Slider = "slider";
    static constexpr const char* FileName = "file";
    static constexpr const char* Layout = "layout";
    static constexpr const char* Grid = "grid";
    static constexpr const char* Linear = "linear";
    static constexpr const char* Version = "version";
    static constexpr const char* VersionCode = "version_code";
    static constexpr const char* Settings = "settings";
    static constexpr const char* Status = "status";
    static constexpr const char* Publish = "publish";
    static constexpr const char* InReview = "InReview";
    static constexpr const char* Episodes = "episodes";
    static constexpr const char* Ad = "ad";
    static constexpr const char* PrefsKey = "userdata";
    static constexpr const char* EpisodeUnlockAd = "episode_unlockAd";
    static constexpr const char* RateButton = "rating_button";
    static constexpr const char* ShowAdOnBackFromReading = "showAdOnBackFromReading";
    static constexpr const char* ShowAdOnNovelStart = "showAdOnNovelStart";
    static constexpr const char* UpdateTime = "updateTime";
    // The two settings keys of the tile lines.
    static constexpr const char* ShowStoryName = "showStoryName";
    static constexpr const char* ShowEpisodeCount = "showEpisodeCount";

    // Deployment settings.
    // The package identifier, also the iPhone bundle identifier of share links.
    static std::string PackageID();
    // The numeric iPhone store identifier: 10 decimal digits.
    static std::string iOSAPPID();
    // Host of the iPhone store app's links, of the iPhone store's web site, of the Android
    // store's web site; the name of the iPhone store listing (a path segment).
    static std::string iOSStoreHost();
    static std::string iOSStoreWebHost();
    static std::string AndroidStoreWebHost();
    static std::string StoreListingName();
    // "gs://" followed by the file store bucket's host, without a trailing "/".
    static std::string BucketPath();
    // Secure web address of the share-link domain, ending in "/".
    static std::string DeeplinkDomain();
    // The ad SDK's app key.
    static std::string AdsAppKey();

    // Store addresses built from the settings above.
    // "market://details?id=" + PackageID
    static std::string AndroidAppURL();
    // "itms-apps://" + iOSStoreHost + "/app/id" + iOSAPPID
    static std::string iOSAppURL();
    // "https://" + AndroidStoreWebHost + "/store/apps/details?id=" + PackageID
    static std::string PlaystoreURL();
    // "https://" + iOSStoreWebHost + "/us/app/" + StoreListingName + "/id" + iOSAPPID
    static std::string AppstoreURL();
};

}  // namespace kavlo
