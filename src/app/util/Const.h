#pragma once

#include <cstdint>
#include <string>

namespace kavlo {

// The app's named constants: its version codes, the catalogue's keys and collection names. The
// deployment settings are a value of the run (DeploymentSettings, reached through the run context).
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
};

}  // namespace kavlo
