#pragma once

#include <cstdint>
#include <string>

#include "platform/docstore/CatalogueFields.h"

namespace kavlo {

// The app's named constants: its version codes, the catalogue's keys and collection names. The
// deployment settings are a value of the run (DeploymentSettings, reached through the run context).
struct Const {
    // Version codes of this build.
    static constexpr int32_t AndroidVersionCode = 11;
    static constexpr int32_t iOSVerionCode = 5;

    // Document keys, collection names and fixed values of the catalogue (CatalogueFields), and
    // the keys of the settings documents.
    static constexpr const char* WebLink = "weblink";
    static constexpr const char* ID = CatalogueFields::ID;
    static constexpr const char* Index = CatalogueFields::Index;
    static constexpr const char* Icon = CatalogueFields::Icon;
    static constexpr const char* PortraitIcon = CatalogueFields::PortraitIcon;
    static constexpr const char* LandscapeIcon = CatalogueFields::LandscapeIcon;
    static constexpr const char* Views = CatalogueFields::Views;
    static constexpr const char* Name = CatalogueFields::Name;
    static constexpr const char* Author = CatalogueFields::Author;
    static constexpr const char* Description = CatalogueFields::Description;
    static constexpr const char* Stories = CatalogueFields::Stories;
    static constexpr const char* Home = CatalogueFields::Home;
    static constexpr const char* Slider = CatalogueFields::Slider;
    static constexpr const char* FileName = CatalogueFields::FileName;
    static constexpr const char* Layout = CatalogueFields::Layout;
    static constexpr const char* Grid = CatalogueFields::Grid;
    static constexpr const char* Linear = CatalogueFields::Linear;
    static constexpr const char* Version = "version";
    static constexpr const char* VersionCode = "version_code";
    static constexpr const char* Settings = CatalogueFields::Settings;
    static constexpr const char* Status = CatalogueFields::Status;
    static constexpr const char* Publish = CatalogueFields::Publish;
    static constexpr const char* InReview = "InReview";
    static constexpr const char* Episodes = CatalogueFields::Episodes;
    static constexpr const char* Ad = CatalogueFields::Ad;
    static constexpr const char* PrefsKey = "userdata";
    static constexpr const char* EpisodeUnlockAd = "episode_unlockAd";
    static constexpr const char* RateButton = "rating_button";
    static constexpr const char* ShowAdOnBackFromReading = "showAdOnBackFromReading";
    static constexpr const char* ShowAdOnNovelStart = "showAdOnNovelStart";
    static constexpr const char* UpdateTime = CatalogueFields::UpdateTime;
    // The two settings keys of the tile lines.
    static constexpr const char* ShowStoryName = "showStoryName";
    static constexpr const char* ShowEpisodeCount = "showEpisodeCount";
};

}  // namespace kavlo
