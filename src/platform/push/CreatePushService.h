#pragma once

#include <memory>

#include "platform/push/PushService.h"

namespace kavlo {

class Configuration;
class PreferenceStore;
class TaskSystem;

// The push service the configuration names: MQTT when "push.host" is set, else a service
// that never calls its handlers (one information line says push is off). Main thread.
// Throws std::invalid_argument for bad "push.*" values (PushSettings).
std::unique_ptr<PushService> CreatePushService(const Configuration& config, PreferenceStore& prefs,
                                               TaskSystem& tasks);

}  // namespace kavlo
