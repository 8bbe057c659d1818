#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/push/PushService.h"
#include "platform/push/PushSettings.h"

struct mosquitto;
struct mosquitto_message;

namespace kavlo {

class PreferenceStore;
class TaskSystem;

// Push messaging over MQTT (libmosquitto) against the configured broker.
//
// Registration: the install's token (32 random letters and digits, kept in the preference
// store under "kavlo.pushToken") and its MQTT client id ("kavlo-" + 17 random characters,
// "kavlo.pushClientId") are made once. The client keeps a persistent session (no clean start)
// and subscribes with QoS 1 to the all-readers topic and to its token's topic, so messages sent
// while the app was off are delivered when it connects again. The first acknowledged
// subscription issues the token (PushService's contract).
//
// A payload that is not a message (PushPayload.h) is logged and dropped. A lost or refused
// connection is retried by libmosquitto's network thread with a doubling pause
// (reconnectMinSeconds to reconnectMaxSeconds); one error line per outage, one information
// line when it is back. The network thread only parses and posts to the main thread.
class MqttPushService : public PushService {
  public:
    // Main thread (the preference store is read and written here). Starts connecting at once
    // without waiting for the network.
    MqttPushService(PushSettings settings, PreferenceStore& prefs, TaskSystem& tasks);
    // Main thread. Disconnects and joins the network thread; posted calls that have not run
    // yet are dropped.
    ~MqttPushService() override;
    MqttPushService(const MqttPushService&) = delete;
    MqttPushService& operator=(const MqttPushService&) = delete;

    void AddTokenReceivedHandler(TokenReceivedHandler handler) override;
    void AddMessageReceivedHandler(MessageReceivedHandler handler) override;

    const std::string& token() const { return token_; }
    // Any thread: connected and subscribed right now.
    bool Subscribed() const { return subscribed_; }

  private:
    struct MainState;

    static void OnConnect(mosquitto* mosq, void* self, int rc);
    static void OnDisconnect(mosquitto* mosq, void* self, int rc);
    static void OnSubscribe(mosquitto* mosq, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
    void ReportOutage(const std::string& why);
    // Until the first connection: libmosquitto's network thread only reconnects connections
    // that were once made, so a broker that is down at start is tried again from here.
    void FirstConnectionLoop();

    const PushSettings settings_;
    TaskSystem& tasks_;
    std::string token_;
    std::string clientId_;
    std::shared_ptr<MainState> main_;
    mosquitto* mosq_ = nullptr;
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> inOutage_{false};
    std::atomic<bool> everConnected_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> subscribeMid_{-1};
    std::mutex startMutex_;
    std::condition_variable startChanged_;
    std::thread starter_;
};

}  // namespace kavlo
