/*
 * Reads the push settings and picks the service from them, so callers need not know which one they
 * hold.
 */
#include "platform/push/CreatePushService.h"

#include "platform/log/Log.h"
#include "platform/push/MqttPushService.h"
#include "platform/push/NullPushService.h"
#include "platform/push/PushSettings.h"

namespace kavlo {

std::unique_ptr<PushService> CreatePushService(const Configuration& config, PreferenceStore& prefs,
                                               TaskSystem& tasks) {
    PushSettings settings = PushSettings::FromConfiguration(config);
    if (!settings.Configured()) {
        Log::Info("No push broker is configured (push.host): push messaging is off");
        return std::make_unique<NullPushService>();
    }
    // The service keeps a reference to `tasks`, which must therefore outlive it.
    return std::make_unique<MqttPushService>(std::move(settings), prefs, tasks);
}

}  // namespace kavlo
