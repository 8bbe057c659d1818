#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/push/PushMessage.h"
#include "platform/push/PushSettings.h"

namespace kavlo {

enum class PushErrorCode {
    None,
    InvalidArgument,  // a bad token, a text that is not UTF-8, no broker configured
    Unavailable,      // the broker cannot be reached
    Refused,          // the broker refused the connection (login, access)
    Timeout,          // no acknowledgement in time
    Backend,          // any other MQTT failure
};

struct PushPublishResult {
    PushErrorCode code = PushErrorCode::None;
    std::string message;  // never holds the password

    bool Ok() const { return code == PushErrorCode::None; }
};

// Sends push messages to readers (the publishing tool's push command). Each call connects,
// publishes with QoS 1, waits for the broker's acknowledgement and disconnects. Blocking; any
// thread; one call at a time per publisher.
class PushPublisher {
  public:
    explicit PushPublisher(PushSettings settings);

    // To the install with registration token `token`, or to every reader when none.
    PushPublishResult Publish(const std::optional<std::string>& token, const PushMessage& message,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Any bytes to any topic under the configured broker (for tools and tests).
    PushPublishResult PublishRaw(const std::string& topic, const std::string& payload,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    const PushSettings& settings() const { return settings_; }

  private:
    PushSettings settings_;
};

}  // namespace kavlo
