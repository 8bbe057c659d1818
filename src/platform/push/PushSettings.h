#pragma once

#include <string>

namespace kavlo {

class Configuration;

// Where the push broker is and how to reach it, from the configuration (docs/configuration.md,
// keys "push.*"). No host means no push messaging.
//
// Topics, under `topicPrefix` (default "kavlo/push"):
//   PREFIX/all            every reader subscribes to it (broadcasts)
//   PREFIX/token/TOKEN    one install, by its registration token
struct PushSettings {
    std::string host;
    int port = 1883;  // 8883 by default when tls is on
    std::string username;
    std::string password;  // never logged
    bool tls = false;
    std::string caFile;  // trusted certificates (PEM); the system's when empty
    std::string caPath;
    std::string topicPrefix = "kavlo/push";
    int keepAliveSeconds = 60;
    int reconnectMinSeconds = 1;   // first pause after a lost connection
    int reconnectMaxSeconds = 60;  // the pause doubles up to this

    // Reads "push.host", "push.port", "push.username" (or KAVLO_PUSH_USERNAME),
    // "push.password" (or KAVLO_PUSH_PASSWORD), "push.tls", "push.caFile", "push.caPath",
    // "push.topicPrefix", "push.keepAliveSeconds", "push.reconnectMinSeconds",
    // "push.reconnectMaxSeconds". Throws std::invalid_argument for a port outside 1..65535, a
    // topic prefix that is empty or holds "+", "#" or NUL, or delays that are not positive.
    static PushSettings FromConfiguration(const Configuration& config);

    bool Configured() const { return !host.empty(); }
    // "mqtt://user@host:port" or "mqtts://...": never the password.
    std::string Describe() const;

    std::string AllReadersTopic() const;
    std::string TokenTopic(const std::string& token) const;
};

// The form of a registration token: 16 to 128 letters and digits (the service issues 32). A
// token is a topic level, so anything else (wildcards, "/") is refused before it reaches one.
bool IsValidPushToken(const std::string& token);

}  // namespace kavlo
