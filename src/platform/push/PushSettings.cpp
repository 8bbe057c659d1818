/*
 * Turns the "push.*" configuration into checked settings and builds the topics and the printable
 * broker address from them. FromConfiguration normalises the prefix once, so that AllReadersTopic
 * and TokenTopic can simply append to it.
 */
#include "platform/push/PushSettings.h"

#include <algorithm>
#include <stdexcept>

#include "platform/services/Configuration.h"

namespace kavlo {

PushSettings PushSettings::FromConfiguration(const Configuration& config) {
    PushSettings s;
    s.host = config.GetString("push.host");
    // Read before the port, whose default depends on it.
    s.tls = config.GetBool("push.tls", false);
    s.port = static_cast<int>(config.GetWholeNumber("push.port", s.tls ? 8883 : 1883, 1, 65535));
    s.username = config.EnvOr("KAVLO_PUSH_USERNAME", "push.username");
    s.password = config.EnvOr("KAVLO_PUSH_PASSWORD", "push.password");
    s.caFile = config.GetString("push.caFile");
    s.caPath = config.GetString("push.caPath");
    s.topicPrefix = config.GetString("push.topicPrefix", s.topicPrefix);
    while (!s.topicPrefix.empty() && s.topicPrefix.back() == '/') s.topicPrefix.pop_back();
    // Trailing slashes are gone by now: "kavlo/push//" has become "kavlo/push", and "/" alone has
    // become empty and is refused here. The explicit length 3 keeps the NUL in the searched set.
    if (s.topicPrefix.empty() ||
        s.topicPrefix.find_first_of(std::string("+#\0", 3)) != std::string::npos)
        throw std::invalid_argument("push.topicPrefix must be a topic without wildcards");
    auto seconds = [&](const char* key, int fallback) {
        return static_cast<int>(config.GetWholeNumber(key, fallback, 1, 86400));
    };
    // Values from 1 to 4 are accepted but raised to 5.
    s.keepAliveSeconds = std::max(5, seconds("push.keepAliveSeconds", s.keepAliveSeconds));
    s.reconnectMinSeconds = seconds("push.reconnectMinSeconds", s.reconnectMinSeconds);
    // The longest pause never falls below the first one: a minimum of 30 with a maximum of 10
    // gives 30 for both.
    s.reconnectMaxSeconds =
        std::max(s.reconnectMinSeconds, seconds("push.reconnectMaxSeconds", s.reconnectMaxSeconds));
    return s;
}

std::string PushSettings::Describe() const {
    return std::string(tls ? "mqtts://" : "mqtt://") + (username.empty() ? "" : username + "@") +
           host + ":" + std::to_string(port);
}

std::string PushSettings::AllReadersTopic() const { return topicPrefix + "/all"; }

// Does not check the token; callers run IsValidPushToken first.
std::string PushSettings::TokenTopic(const std::string& token) const {
    return topicPrefix + "/token/" + token;
}

bool IsValidPushToken(const std::string& token) {
    return token.size() >= 16 && token.size() <= 128 &&
           std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace kavlo
