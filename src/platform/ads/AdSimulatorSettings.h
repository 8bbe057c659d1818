#pragma once

#include <cstdint>
#include <optional>

namespace kavlo {

class Configuration;

// How the local ad network behaves, from the configuration (keys "ads.*",
// docs/configuration.md). Times are seconds of the frame clock; fill rates are the chance that
// a load finds an ad.
struct AdSimulatorSettings {
    double interstitialReadySeconds = 2;
    double interstitialFillRate = 1;
    double interstitialClosableAfterSeconds = 5;
    double rewardedVideoReadySeconds = 2;
    double rewardedVideoFillRate = 1;
    double rewardedVideoClosableAfterSeconds = 5;
    double rewardedVideoRetrySeconds = 30;  // after a load found no video
    std::optional<uint64_t> seed;           // none: a new random seed each run

    // Reads "ads.interstitialReadySeconds", "ads.interstitialFillRate",
    // "ads.interstitialClosableAfterSeconds", "ads.rewardedVideoReadySeconds",
    // "ads.rewardedVideoFillRate", "ads.rewardedVideoClosableAfterSeconds",
    // "ads.rewardedVideoRetrySeconds", "ads.seed". A rate outside 0..1 or a negative time is
    // logged as an error and brought to the nearest allowed value.
    static AdSimulatorSettings FromConfiguration(const Configuration& config);
};

}  // namespace kavlo
