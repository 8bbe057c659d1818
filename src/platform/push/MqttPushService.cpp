/*
 * Turns the broker's events into calls of the app's handlers across two threads. The constructor
 * sets up the client, its callbacks and TLS, then starts the network thread, whose callbacks
 * subscribe on each accepted connection, check topics, parse payloads and post work to the main
 * thread. Handlers, the token and waiting messages sit in a shared MainState which the posted
 * calls hold, so it can outlive the service. A further thread runs only when the first connection
 * attempt failed; startMutex_ and startChanged_ tell it when to end.
 */
#include "platform/push/MqttPushService.h"

#include <mosquitto.h>

#include <deque>
#include <mutex>
#include <vector>

#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/push/MosquittoLibrary.h"
#include "platform/push/PushPayload.h"
#include "platform/random/SecureRandom.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

constexpr const char* TokenKey = "kavlo.pushToken";
constexpr const char* ClientIdKey = "kavlo.pushClientId";
constexpr size_t TokenLength = 32;
constexpr size_t ClientIdRandomLength = 17;
constexpr size_t MaxPendingMessages = 100;

// A stored value is reused only with the exact length and alphabet. Anything else, an absent value
// included, is replaced, which gives the install a new identity at the broker.
std::string LoadOrCreate(PreferenceStore& prefs, const char* key, size_t length) {
    std::string value = prefs.GetString(key);
    if (value.size() == length &&
        value.find_first_not_of(SecureRandom::Alphanumeric) == std::string::npos)
        return value;
    value = SecureRandom::Text(length);
    prefs.SetString(key, value);
    return value;
}

}  // namespace

// What the posted calls touch: only ever used on the main thread.
struct MqttPushService::MainState {
    // Cleared by the service's destructor. Posted calls may still run after that, and this flag
    // turns them into no-ops.
    bool alive = true;
    bool registered = false;
    std::string token;
    std::vector<TokenReceivedHandler> tokenHandlers;
    // Index of the first handler still waiting for the token. With three handlers and a value of
    // 2, the next delivery calls just the third, so the acknowledgement after a reconnection
    // repeats nothing.
    size_t tokenHandlersCalled = 0;
    std::vector<MessageReceivedHandler> messageHandlers;
    std::deque<PushMessage> pending;

    void DeliverToken() {
        if (!alive || !registered) return;
        while (tokenHandlersCalled < tokenHandlers.size()) {
            // Copied, and counted, before the call: a handler that adds another one may reallocate
            // the vector, and a nested delivery must not call this one again.
            auto handler = tokenHandlers[tokenHandlersCalled++];
            handler(token);
        }
    }
    void Deliver(const PushMessage& message) {
        if (!alive) return;
        // The count is taken up front, so a handler added during the delivery does not get this
        // message. `alive` is checked again each round because a handler may destroy the service.
        const size_t n = messageHandlers.size();
        for (size_t i = 0; i < n && alive; ++i) {
            auto handler = messageHandlers[i];
            handler(message);
        }
    }
    void Arrived(PushMessage message) {
        if (!alive) return;
        if (!messageHandlers.empty()) return Deliver(message);
        // With 100 messages waiting, the next one pushes out the first, so the queue keeps the
        // newest 100.
        if (pending.size() == MaxPendingMessages) {
            Log::Error("No push message handler yet: the oldest waiting message is dropped");
            pending.pop_front();
        }
        pending.push_back(std::move(message));
    }
    void DeliverPending() {
        while (alive && !pending.empty() && !messageHandlers.empty()) {
            // Taken out of the queue before any handler runs, so a nested delivery cannot hand it
            // out twice.
            PushMessage message = std::move(pending.front());
            pending.pop_front();
            Deliver(message);
        }
    }
};

MqttPushService::MqttPushService(PushSettings settings, PreferenceStore& prefs, TaskSystem& tasks)
    : settings_(std::move(settings)), tasks_(tasks), main_(std::make_shared<MainState>()) {
    token_ = LoadOrCreate(prefs, TokenKey, TokenLength);
    clientId_ = "kavlo-" + LoadOrCreate(prefs, ClientIdKey, ClientIdRandomLength);
    main_->token = token_;

    MosquittoLibrary::Init();
    // `this` comes back as `self` in each callback, so the service must stay at its address until
    // the client is destroyed.
    mosq_ = mosquitto_new(clientId_.c_str(), /*clean_session=*/false, this);
    if (!mosq_) {
        Log::Error("Push messaging is off: the MQTT client could not be created");
        return;
    }
    // Set before the network thread starts, so no event can come without its callback.
    mosquitto_connect_callback_set(mosq_, &MqttPushService::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttPushService::OnDisconnect);
    mosquitto_subscribe_callback_set(mosq_, &MqttPushService::OnSubscribe);
    mosquitto_message_callback_set(mosq_, &MqttPushService::OnMessage);
    mosquitto_reconnect_delay_set(mosq_, static_cast<unsigned>(settings_.reconnectMinSeconds),
                                  static_cast<unsigned>(settings_.reconnectMaxSeconds), true);
    if (!settings_.username.empty())
        mosquitto_username_pw_set(
            mosq_, settings_.username.c_str(),
            settings_.password.empty() ? nullptr : settings_.password.c_str());
    if (settings_.tls) {
        std::string why;
        if (!MosquittoLibrary::SetUpTls(mosq_, settings_, why)) {
            Log::Error("Push messaging is off: TLS for {0} cannot be set up: {1}",
                       settings_.Describe(), why);
            mosquitto_destroy(mosq_);
            mosq_ = nullptr;
            return;
        }
    }
    const int rc = mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port,
                                           settings_.keepAliveSeconds);
    // Not fatal: a broker that is unreachable now may come back, so setup goes on and the retry
    // thread below takes over.
    if (rc != MOSQ_ERR_SUCCESS) ReportOutage(MosquittoLibrary::ErrorText(rc));
    const int loop = mosquitto_loop_start(mosq_);
    if (loop != MOSQ_ERR_SUCCESS) {
        Log::Error("Push messaging is off: the MQTT network thread did not start: {0}",
                   MosquittoLibrary::ErrorText(loop));
        mosquitto_destroy(mosq_);
        // A null client marks the service as off: the destructor then skips the shutdown, and
        // handlers can still be added but get nothing.
        mosq_ = nullptr;
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS) starter_ = std::thread([this] { FirstConnectionLoop(); });
}

void MqttPushService::FirstConnectionLoop() {
    using namespace std::chrono;
    seconds pause(settings_.reconnectMinSeconds);
    std::unique_lock lock(startMutex_);
    for (;;) {
        // True means stopping or connected, and the thread ends; false means the pause ran out and
        // a try is due. The constructor has made the first attempt already, hence the wait before
        // the first retry.
        if (startChanged_.wait_for(lock, pause, [this] { return stopping_ || everConnected_; }))
            return;
        // Called without startMutex_: libmosquitto takes its own locks inside, and OnConnect,
        // which runs under them, takes startMutex_. One order only: theirs, then ours.
        lock.unlock();
        const int rc = mosquitto_reconnect_async(mosq_);
        lock.lock();
        if (rc != MOSQ_ERR_SUCCESS) {
            ReportOutage(MosquittoLibrary::ErrorText(rc));
        } else if (startChanged_.wait_for(lock, seconds(settings_.keepAliveSeconds),
                                          [this] { return stopping_ || everConnected_; })) {
            // Under way: give the handshake its time before another try.
            return;
        }
        // With limits of 2 and 15 seconds the pauses are 2, 4, 8, 15, 15.
        pause = std::min(pause * 2, seconds(settings_.reconnectMaxSeconds));
    }
}

MqttPushService::~MqttPushService() {
    // Comes first, ahead of the early return, so posted calls are disarmed even when the client
    // was never created.
    main_->alive = false;
    if (!mosq_) return;
    {
        // Set under the mutex: otherwise the change could fall between the starter's check and its
        // sleep, and the notification would be lost until the pause ran out.
        std::lock_guard lock(startMutex_);
        stopping_ = true;
    }
    startChanged_.notify_all();
    // The starter uses mosq_, so it must have ended before the client is torn down. The disconnect
    // then lets the network thread finish, which the unforced stop waits for, and only then is the
    // client freed.
    if (starter_.joinable()) starter_.join();
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void MqttPushService::AddTokenReceivedHandler(TokenReceivedHandler handler) {
    main_->tokenHandlers.push_back(std::move(handler));
    // Before registration nothing is posted, since OnSubscribe will do it. Afterwards the token
    // comes through a posted call, not from inside this one.
    if (main_->registered) tasks_.PostToMain([state = main_] { state->DeliverToken(); });
}

void MqttPushService::AddMessageReceivedHandler(MessageReceivedHandler handler) {
    main_->messageHandlers.push_back(std::move(handler));
    if (!main_->pending.empty()) tasks_.PostToMain([state = main_] { state->DeliverPending(); });
}

void MqttPushService::ReportOutage(const std::string& why) {
    // The exchange returns the earlier value, so only the first failure of an outage passes.
    // Failures during shutdown are expected and stay silent.
    if (stopping_ || inOutage_.exchange(true)) return;
    Log::Error("Push messaging cannot reach the broker {0}: {1}; retrying", settings_.Describe(),
               why);
}

void MqttPushService::OnConnect(mosquitto* mosq, void* self, int rc) {
    auto* service = static_cast<MqttPushService*>(self);
    if (rc != 0) {
        service->ReportOutage(mosquitto_connack_string(rc));
        return;
    }
    bool first = false;
    {
        std::lock_guard lock(service->startMutex_);
        // Changed under the mutex for the same reason as stopping_: the starter must not miss the
        // wake-up.
        first = !service->everConnected_.exchange(true);
    }
    if (first) service->startChanged_.notify_all();
    // The exchange stands on the left so that it runs even on the first connection; behind `first`
    // it would be skipped and the outage flag would stay set, silencing the next outage.
    if (service->inOutage_.exchange(false) || first)
        Log::Info("Push messaging connected to {0}", service->settings_.Describe());
    const std::string all = service->settings_.AllReadersTopic();
    const std::string mine = service->settings_.TokenTopic(service->token_);
    // The C interface wants non-const pointers. They point into the two strings above, which must
    // live until the call returns.
    char* topics[] = {const_cast<char*>(all.c_str()), const_cast<char*>(mine.c_str())};
    int mid = 0;
    const int sub = mosquitto_subscribe_multiple(mosq, &mid, 2, topics, 1, 0, nullptr);
    if (sub != MOSQ_ERR_SUCCESS) {
        Log::Error("Push messaging could not subscribe at {0}: {1}", service->settings_.Describe(),
                   MosquittoLibrary::ErrorText(sub));
        return;
    }
    // Lets OnSubscribe tell the answer to this request from one to an earlier connection's
    // request.
    service->subscribeMid_ = mid;
}

void MqttPushService::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* service = static_cast<MqttPushService*>(self);
    service->subscribed_ = false;
    // A zero code means that this side asked for the disconnect, which is no outage.
    if (rc != 0) service->ReportOutage("the connection was lost");
}

void MqttPushService::OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted) {
    auto* service = static_cast<MqttPushService*>(self);
    if (mid != service->subscribeMid_) return;
    for (int i = 0; i < count; ++i) {
        // Codes from 0x80 up are refusals, lower ones the granted QoS. One refused topic is enough
        // to withhold the token: granted 1 and 0x80 ends here.
        if (granted[i] >= 0x80) {
            Log::Error("The push broker {0} refused the subscriptions of this reader",
                       service->settings_.Describe());
            return;
        }
    }
    service->subscribed_ = true;
    // Captures the state and not the service, which may be gone when this runs.
    service->tasks_.PostToMain([state = service->main_] {
        if (!state->alive) return;
        state->registered = true;
        state->DeliverToken();
    });
}

void MqttPushService::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* service = static_cast<MqttPushService*>(self);
    const std::string topic = message->topic ? message->topic : "";
    if (topic != service->settings_.AllReadersTopic() &&
        topic != service->settings_.TokenTopic(service->token_)) {
        Log::Error("Dropped a push message on a topic this reader did not subscribe to");
        return;
    }
    std::string why;
    // The payload is a counted run of bytes with no promised terminator, so its length goes along.
    auto parsed = ParsePushPayload(std::string_view(static_cast<const char*>(message->payload),
                                                    static_cast<size_t>(message->payloadlen)),
                                   why);
    if (!parsed) {
        Log::Error("Dropped a push message on {0}: {1}", topic, why);
        return;
    }
    // `mutable` lets the captured message be moved on instead of copied.
    service->tasks_.PostToMain([state = service->main_, m = std::move(*parsed)]() mutable {
        state->Arrived(std::move(m));
    });
}

}  // namespace kavlo
