/*
 * Builds the settings of the simulated ad network, starting from the struct's own defaults and
 * replacing each field with the configured value after a range check. A value out of range costs
 * an error line and is replaced, so loading goes on with the other settings.
 */
#include "platform/ads/AdSimulatorSettings.h"

#include <algorithm>
#include <cmath>

#include "platform/log/Log.h"
#include "platform/services/Configuration.h"

namespace kavlo {
namespace {

// Returns a number within 0..high, provided fallback lies there too. Finite values are clamped, so
// a fill rate of 1.5 becomes 1 and a time of -3 becomes 0; NaN and the infinities take the
// fallback.
double Read(const Configuration& config, const char* key, double fallback, double high) {
    const double value = config.GetDouble(key, fallback);
    if (std::isfinite(value) && value >= 0 && value <= high) return value;
    const double fixed = std::isfinite(value) ? std::clamp(value, 0.0, high) : fallback;
    Log::Error("The setting {0} = {1} is out of range; {2} is used", key, value, fixed);
    return fixed;
}

}  // namespace

AdSimulatorSettings AdSimulatorSettings::FromConfiguration(const Configuration& config) {
    constexpr double Day = 86400;
    AdSimulatorSettings s;
    s.interstitialReadySeconds =
        Read(config, "ads.interstitialReadySeconds", s.interstitialReadySeconds, Day);
    s.interstitialFillRate = Read(config, "ads.interstitialFillRate", s.interstitialFillRate, 1);
    s.interstitialClosableAfterSeconds = Read(config, "ads.interstitialClosableAfterSeconds",
                                              s.interstitialClosableAfterSeconds, Day);
    s.rewardedVideoReadySeconds =
        Read(config, "ads.rewardedVideoReadySeconds", s.rewardedVideoReadySeconds, Day);
    s.rewardedVideoFillRate = Read(config, "ads.rewardedVideoFillRate", s.rewardedVideoFillRate, 1);
    s.rewardedVideoClosableAfterSeconds = Read(config, "ads.rewardedVideoClosableAfterSeconds",
                                               s.rewardedVideoClosableAfterSeconds, Day);
    s.rewardedVideoRetrySeconds =
        Read(config, "ads.rewardedVideoRetrySeconds", s.rewardedVideoRetrySeconds, Day);
    if (config.Has("ads.seed")) {
        // The fallback -1 lies in the refused range, so it leaves the seed empty just as a
        // negative setting does.
        const int64_t seed = config.GetInt("ads.seed", -1);
        if (seed >= 0)
            s.seed = static_cast<uint64_t>(seed);
        else
            Log::Error(
                "The setting ads.seed must be a whole number of at least 0; a random seed "
                "is used");
    }
    return s;
}

}  // namespace kavlo
