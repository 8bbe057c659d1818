/*
 * Sends one message to an MQTT broker per call, over a client created for that call alone. Publish
 * turns a token and a message into a topic and a JSON text and hands them to PublishRaw, which
 * connects, waits for the broker's CONNACK, publishes, waits for the acknowledgement and
 * disconnects. No network thread is started: the callbacks run inside mosquitto_loop on the
 * calling thread and write to an Exchange that the waiting loop reads, so no lock is needed.
 */
#include "platform/push/PushPublisher.h"

#include <mosquitto.h>

#include <memory>

#include "platform/push/MosquittoLibrary.h"
#include "platform/push/PushPayload.h"
#include "platform/random/SecureRandom.h"

namespace kavlo {
namespace {

// connackSeen is kept apart from the code because 0 is itself an answer: accepted. publishedMid
// starts at -1, which matches no message id, so nothing counts as acknowledged before OnPublish
// has run.
struct Exchange {
    bool connackSeen = false;
    int connackCode = 0;
    int publishedMid = -1;
};

void OnConnect(mosquitto*, void* obj, int rc) {
    auto* exchange = static_cast<Exchange*>(obj);
    exchange->connackSeen = true;
    exchange->connackCode = rc;
}

void OnPublish(mosquitto*, void* obj, int mid) { static_cast<Exchange*>(obj)->publishedMid = mid; }

struct ClientDeleter {
    void operator()(mosquitto* mosq) const { mosquitto_destroy(mosq); }
};

}  // namespace

PushPublisher::PushPublisher(PushSettings settings) : settings_(std::move(settings)) {}

PushPublishResult PushPublisher::Publish(const std::optional<std::string>& token,
                                         const PushMessage& message,
                                         std::chrono::milliseconds timeout) {
    // No token means a broadcast and skips the check. A token that is present but empty fails it,
    // so it cannot turn into a broadcast by accident.
    if (token && !IsValidPushToken(*token))
        return {PushErrorCode::InvalidArgument,
                "a registration token is 16 to 128 letters and digits"};
    const auto payload = FormatPushPayload(message);
    if (!payload) return {PushErrorCode::InvalidArgument, "a text of the message is not UTF-8"};
    return PublishRaw(token ? settings_.TokenTopic(*token) : settings_.AllReadersTopic(), *payload,
                      timeout);
}

PushPublishResult PushPublisher::PublishRaw(const std::string& topic, const std::string& payload,
                                            std::chrono::milliseconds timeout) {
    if (!settings_.Configured())
        return {PushErrorCode::InvalidArgument, "no push broker is configured (push.host)"};
    if (mosquitto_pub_topic_check2(topic.c_str(), topic.size()) != MOSQ_ERR_SUCCESS)
        return {PushErrorCode::InvalidArgument, "not a topic one can publish to: " + topic};
    MosquittoLibrary::Init();
    // Declared before the client and so destroyed after it: the client keeps this address for its
    // callbacks.
    Exchange exchange;
    // A broker drops the older of two connections with the same client id; the random tail lets
    // publishers run side by side.
    const std::string clientId = "kavlo-publish-" + SecureRandom::Text(9);
    std::unique_ptr<mosquitto, ClientDeleter> mosq(
        mosquitto_new(clientId.c_str(), true, &exchange));
    if (!mosq) return {PushErrorCode::Backend, "the MQTT client could not be created"};
    mosquitto_connect_callback_set(mosq.get(), OnConnect);
    mosquitto_publish_callback_set(mosq.get(), OnPublish);
    if (!settings_.username.empty())
        mosquitto_username_pw_set(
            mosq.get(), settings_.username.c_str(),
            settings_.password.empty() ? nullptr : settings_.password.c_str());
    std::string why;
    if (settings_.tls && !MosquittoLibrary::SetUpTls(mosq.get(), settings_, why))
        return {PushErrorCode::InvalidArgument, "TLS cannot be set up: " + why};

    // Set before connecting, so the time mosquitto_connect blocks is taken from the same budget as
    // both waits.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int rc = mosquitto_connect(mosq.get(), settings_.host.c_str(), settings_.port,
                               settings_.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        return {PushErrorCode::Unavailable,
                settings_.Describe() + ": " + MosquittoLibrary::ErrorText(rc)};
    // `done` is tested before the deadline, so an answer that came in the last turn still counts.
    // One turn waits up to 50 ms, and the timeout can be overrun by about that much.
    auto loopUntil = [&](auto done) -> PushPublishResult {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return {PushErrorCode::Timeout, settings_.Describe() + " did not answer in time"};
            const int r = mosquitto_loop(mosq.get(), 50, 1);
            // Must come before the test of `r` and the next `done`: a refusing broker also closes
            // the connection, which would read as Unavailable, and connackSeen alone would pass
            // for success.
            if (exchange.connackSeen && exchange.connackCode != 0)
                return {PushErrorCode::Refused, settings_.Describe() + " refused the connection: " +
                                                    mosquitto_connack_string(exchange.connackCode)};
            if (r != MOSQ_ERR_SUCCESS)
                return {r == MOSQ_ERR_CONN_LOST || r == MOSQ_ERR_NO_CONN
                            ? PushErrorCode::Unavailable
                            : PushErrorCode::Backend,
                        settings_.Describe() + ": " + MosquittoLibrary::ErrorText(r)};
        }
        return {};
    };
    if (auto result = loopUntil([&] { return exchange.connackSeen; }); !result.Ok()) return result;
    int mid = 0;
    rc = mosquitto_publish(mosq.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), 1, false);
    if (rc != MOSQ_ERR_SUCCESS)
        return {PushErrorCode::Backend, "could not publish to " + settings_.Describe() + ": " +
                                            MosquittoLibrary::ErrorText(rc)};
    if (auto result = loopUntil([&] { return exchange.publishedMid == mid; }); !result.Ok())
        return result;
    mosquitto_disconnect(mosq.get());
    // One more turn gives the DISCONNECT a chance to go out. Its result is ignored, since the
    // message is already acknowledged.
    mosquitto_loop(mosq.get(), 50, 1);
    return {};
}

}  // namespace kavlo
