/*
 * Checks push messaging from the wire text up to the app's handlers. The first tests need no
 * broker: they cover the payload format, the settings, the choice of service and the publisher's
 * refusals. The others start a Mosquitto broker, connect an MqttPushService to it and send through
 * a PushPublisher with matching or deliberately wrong settings. Tokens and messages reach handlers
 * through the main queue of the TaskSystem, so nothing arrives until the test thread drains it,
 * which RunMainUntil does while it waits. The token lives in the preference store, and opening the
 * same file again stands for a restart of the app.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/push/CreatePushService.h"
#include "platform/push/MqttPushService.h"
#include "platform/push/NullPushService.h"
#include "platform/push/PushPayload.h"
#include "platform/push/PushPublisher.h"
#include "platform/push/PushSettings.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"
#include "support/MosquittoBroker.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

// Drains the main queue until `done` holds or `timeout` passes; the test body is the main
// thread.
template <typename Done>
bool RunMainUntil(TaskSystem& tasks, Done done, std::chrono::milliseconds timeout = 15s) {
    // A steady clock keeps the timeout right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The queue is drained before each check, and the deadline is looked at last. Work that
        // came in during the final sleep still counts, and even a zero timeout drains once. A
        // condition that is always false turns the function into a plain wait that keeps
        // delivering, which the tests use to catch surplus messages.
        tasks.DrainMain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// What a reader's app saw: tokens and messages, and on which thread they came.
struct Received {
    std::vector<std::string> tokens;
    std::vector<PushMessage> messages;
    // Once set it stays set, so a single call on a wrong thread shows at the end of the test.
    bool offMainThread = false;
    // Taken when the object is built, so a Received has to be made on the thread that drains the
    // main queue.
    std::thread::id main = std::this_thread::get_id();

    // The handlers keep `this`, so the object must stay in place as long as the queue is drained.
    void Listen(PushService& push) {
        push.AddTokenReceivedHandler([this](const std::string& token) {
            offMainThread |= std::this_thread::get_id() != main;
            tokens.push_back(token);
        });
        push.AddMessageReceivedHandler([this](const PushMessage& message) {
            offMainThread |= std::this_thread::get_id() != main;
            messages.push_back(message);
        });
    }
};

PushSettings SettingsFor(const test::MosquittoBroker& broker) {
    PushSettings settings;
    settings.host = broker.host();
    settings.port = broker.port();
    // Short delays let the tests with an outage see several attempts within seconds.
    settings.reconnectMinSeconds = 1;
    settings.reconnectMaxSeconds = 2;
    return settings;
}

// Only the story differs between messages. Comparing whole messages tells them apart and also
// checks that the sender came through unchanged.
PushMessage StoryMessage(const std::string& story) {
    return PushMessage{"kavlo-publish", {{"story", story}}};
}

TEST(PushPayload, TheWireFormAndWhatIsNotAMessage) {
    std::string why;
    // Text beyond ASCII, an empty key and an empty value are all legal and must survive the round
    // trip.
    const PushMessage message{"news \xc3\xa9", {{"story", "abc"}, {"", "empty key"}, {"k", ""}}};
    const auto text = FormatPushPayload(message);
    ASSERT_TRUE(text);
    EXPECT_EQ(ParsePushPayload(*text, why), message);
    // The escapes combine to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is the four bytes F0
    // 9F 98 80 in UTF-8.
    EXPECT_EQ(ParsePushPayload(R"({"from":"\ud83d\ude00","data":{}})", why),
              (PushMessage{"\xF0\x9F\x98\x80", {}}));  // a surrogate pair is one character
    // Nested deeper than a client thread's stack would hold, were it read recursively.
    EXPECT_EQ(ParsePushPayload(R"({"from":"a","data":{},"z":)" + std::string(30000, '[') +
                                   std::string(30000, ']') + "}",
                               why),
              (PushMessage{"a", {}}));
    EXPECT_EQ(ParsePushPayload(R"({"from":"a","data":{},"ttl":5})", why), (PushMessage{"a", {}}))
        << "other top-level members are ignored";
    // The byte FF occurs nowhere in UTF-8, so formatting gives no text instead of sending
    // something a reader would have to drop.
    EXPECT_FALSE(FormatPushPayload(PushMessage{"a", {{"story", "\xff"}}}));
    // The notification the desktop shows: both texts, one of them, or none (not written).
    for (const PushMessage& m :
         {PushMessage{"a", {{"story", "s"}}, "New episode", "Ep. 4 is out"},
          PushMessage{"a", {}, "", "Only a body"}, PushMessage{"a", {}, "Only a title", ""}}) {
        const auto wire = FormatPushPayload(m);
        ASSERT_TRUE(wire);
        EXPECT_EQ(ParsePushPayload(*wire, why), m) << *wire;
    }
    // Compares the exact text: with both notification texts empty, the member is left out
    // altogether.
    EXPECT_EQ(FormatPushPayload(PushMessage{"a", {}}), R"({"from":"a","data":{}})");

    // Each payload is paired with a part of the reason expected for it, so a payload refused on
    // other grounds fails the test. In the case with bytes C3 28, C3 opens a two-byte character
    // and 28 cannot continue it.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"", "not JSON"},
        {"story=abc", "not JSON"},
        {R"({"from":"a","data":{}} x)", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {R"("text")", "not a JSON object"},
        {R"({"data":{"story":"a"}})", "\"from\" is missing"},
        {R"({"from":7,"data":{}})", "\"from\" is missing or not a text"},
        {R"({"from":"a"})", "\"data\" is missing"},
        {R"({"from":"a","data":["story","a"]})", "\"data\" is missing or not an object"},
        {R"({"from":"a","data":{"story":1}})", "the data value of \"story\" is not a text"},
        {R"({"from":"a","data":{"story":{"id":"x"}}})", "is not a text"},
        {R"({"from":"a","data":{"story":"x","story":"y"}})", "given twice"},
        {"{\"from\":\"a\",\"data\":{\"story\":\"\xc3\x28\"}}", "not JSON"},
        {R"({"from":"a","data":{"a)" + std::string(70000, 'x') + R"(":"b"}})", "more than 65536"},
        // Escapes that unescape to lone surrogates: ASCII on the wire, not UTF-8 once read.
        {R"({"from":"\udc00","data":{}})", "\"from\" is not UTF-8"},
        {R"({"from":"a","data":{"story":"x\udc00"}})", "the data of \"story\" is not UTF-8"},
        {R"({"from":"a","data":{"story":"x\ud800"}})", "surrogate"},
        {R"({"from":"a","data":{"\udfff":"x"}})", "is not UTF-8"},
        {R"({"from":"a","data":{},"notification":"hi"})", "\"notification\" is not an object"},
        {R"({"from":"a","data":{},"notification":{"title":3}})", "title is not a UTF-8 text"},
        {R"({"from":"a","data":{},"notification":{"body":"x\udc00"}})", "body is not a UTF-8 text"},
    };
    for (const auto& [payload, reason] : bad) {
        // One payload is over 70,000 characters long, so the trace shows just its beginning.
        SCOPED_TRACE(payload.substr(0, 60));
        // Cleared so that a reason left by the case before cannot satisfy the check.
        why.clear();
        EXPECT_FALSE(ParsePushPayload(payload, why));
        EXPECT_NE(why.find(reason), std::string::npos) << why;
    }
}

TEST(PushSettings, ReadFromTheConfigurationAndTheEnvironment) {
    auto config = Configuration::FromText(
        R"({"push":{"host":"broker.example","username":"app","password":"from-file","tls":true,
                    "topicPrefix":"readers/"}})");
    // The variable must be set while the settings are read, and it wins over the password in the
    // file. It is removed right after, because the environment is shared by all tests in the
    // process.
    setenv("KAVLO_PUSH_PASSWORD", "from-env", 1);
    const auto settings = PushSettings::FromConfiguration(config);
    unsetenv("KAVLO_PUSH_PASSWORD");
    EXPECT_TRUE(settings.Configured());
    EXPECT_EQ(settings.port, 8883) << "the TLS port by default";
    EXPECT_EQ(settings.password, "from-env");
    // The description carries the user name but not the password.
    EXPECT_EQ(settings.Describe(), "mqtts://app@broker.example:8883");
    // The configured prefix already ends in a slash, and the topic doesn't get a second one.
    EXPECT_EQ(settings.AllReadersTopic(), "readers/all");
    EXPECT_EQ(settings.TokenTopic("T"), "readers/token/T");
    EXPECT_FALSE(PushSettings::FromConfiguration(Configuration()).Configured());
    EXPECT_EQ(PushSettings::FromConfiguration(Configuration()).AllReadersTopic(), "kavlo/push/all");

    // Ports end at 65535, so 0 and 70000 both lie outside. The characters + and # are MQTT
    // wildcards, which a topic that is published to may not contain.
    for (const char* bad :
         {R"({"push":{"port":0}})", R"({"push":{"port":70000}})",
          R"({"push":{"topicPrefix":"a/+"}})", R"({"push":{"topicPrefix":"#"}})",
          R"({"push":{"topicPrefix":"/"}})", R"({"push":{"reconnectMinSeconds":0}})"}) {
        EXPECT_THROW(PushSettings::FromConfiguration(Configuration::FromText(bad)),
                     std::invalid_argument)
            << bad;
    }
    // A token becomes a part of a topic, so its characters are limited. Lengths 17 and 32 pass, 15
    // and 129 do not. The last three have 16 letters before the odd characters, so they are long
    // enough and fail for their characters alone.
    for (const auto& [token, valid] :
         std::vector<std::pair<std::string, bool>>{{std::string(32, 'a'), true},
                                                   {"AbCd0123456789xyZ", true},
                                                   {std::string(15, 'a'), false},
                                                   {std::string(129, 'a'), false},
                                                   {"abcdefghijklmnop/#", false},
                                                   {"abcdefghijklmnop+", false},
                                                   {"abcdefghijklmnop-", false}}) {
        EXPECT_EQ(IsValidPushToken(token), valid) << token;
    }
}

TEST(CreatePushService, NoBrokerMeansAServiceThatNeverErrs) {
    test::TempDir dir;
    FilePreferenceStore prefs(dir / "prefs.json");
    TaskSystem tasks(2);
    LogRecorder log;
    // An empty configuration names no host, and the factory answers with the service that does
    // nothing instead of with null, so callers need no check.
    auto push = CreatePushService(Configuration(), prefs, tasks);
    ASSERT_NE(dynamic_cast<NullPushService*>(push.get()), nullptr);
    Received received;
    received.Listen(*push);
    for (int frame = 0; frame < 5; ++frame) tasks.DrainMain();
    EXPECT_TRUE(received.tokens.empty());
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    // No token is made up or stored as long as there is no broker to use it with.
    EXPECT_FALSE(prefs.HasKey("kavlo.pushToken"));
}

TEST(PushPublisher, RefusesWhatCannotBeSentBeforeConnecting) {
    PushSettings settings;
    // No host is set yet, so even a proper message is refused. A missing token addresses all
    // readers.
    EXPECT_EQ(PushPublisher(settings).Publish(std::nullopt, StoryMessage("a")).code,
              PushErrorCode::InvalidArgument);
    settings.host = "127.0.0.1";
    settings.port = 1;  // nothing listens there; these must fail before trying
    PushPublisher publisher(settings);
    // This token would put a wildcard into the topic.
    EXPECT_EQ(publisher.Publish(std::string("abcdefghijklmnop/#"), StoryMessage("a")).code,
              PushErrorCode::InvalidArgument);
    EXPECT_EQ(publisher.Publish(std::nullopt, PushMessage{"\xff", {}}).code,
              PushErrorCode::InvalidArgument);
    EXPECT_EQ(publisher.PublishRaw("kavlo/push/+", "{}").code, PushErrorCode::InvalidArgument);
    // The one request with nothing wrong in it goes as far as connecting and comes back as
    // Unavailable. That shows the InvalidArgument results above came from the checks and not from
    // the dead port.
    EXPECT_EQ(publisher.Publish(std::nullopt, StoryMessage("a"), 2s).code,
              PushErrorCode::Unavailable);
}

// Each test gets a new fixture, so tokens stored by one are unknown to the next. The members
// outlive the locals of the test body. Within a body the store is declared before the service that
// refers to it, so the service is destroyed first.
class PushWithBroker : public ::testing::Test {
  protected:
    test::TempDir dir;
    TaskSystem tasks{2};
};

TEST_F(PushWithBroker, AMessageReachesTheHandlerOnTheMainThread) {
    test::MosquittoBroker broker;
    KAVLO_START_BROKER(broker);
    FilePreferenceStore prefs(dir / "prefs.json");
    MqttPushService push(SettingsFor(broker), prefs, tasks);
    Received received;
    received.Listen(push);
    // The token is delivered through the main queue, so its arrival also shows that the handlers
    // are in place before anything is published.
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.tokens.empty(); })) << broker.LogText();
    EXPECT_EQ(received.tokens, std::vector<std::string>{push.token()});
    EXPECT_EQ(push.token().size(), 32u);
    EXPECT_TRUE(IsValidPushToken(push.token()));
    EXPECT_EQ(prefs.GetString("kavlo.pushToken"), push.token());

    PushPublisher publisher(SettingsFor(broker));
    ASSERT_TRUE(publisher.Publish(push.token(), StoryMessage("for-me")).Ok());
    // Sent to another reader's topic; the service must not receive it.
    ASSERT_TRUE(publisher.Publish(std::string(32, 'z'), StoryMessage("someone-else")).Ok());
    ASSERT_TRUE(publisher.Publish(std::nullopt, StoryMessage("everyone")).Ok());
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return received.messages.size() >= 2; }));
    // The wait above ends at two messages. Draining for another 200 ms gives a third, wrongly
    // delivered one the time to show up before the count is checked.
    RunMainUntil(
        tasks, [] { return false; }, 200ms);
    ASSERT_EQ(received.messages.size(), 2u);
    EXPECT_EQ(received.messages[0], StoryMessage("for-me"));
    EXPECT_EQ(received.messages[1], StoryMessage("everyone"));
    EXPECT_FALSE(received.offMainThread);

    // A handler added later gets the token too, once.
    std::vector<std::string> late;
    push.AddTokenReceivedHandler([&](const std::string& t) { late.push_back(t); });
    EXPECT_TRUE(late.empty()) << "never from inside the Add call";
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !late.empty(); }));
    // Goes on draining so that a second delivery of the token would be noticed, to the late
    // handler or to the first one.
    RunMainUntil(
        tasks, [] { return false; }, 100ms);
    EXPECT_EQ(late, std::vector<std::string>{push.token()});
    EXPECT_EQ(received.tokens.size(), 1u);
}

TEST_F(PushWithBroker, ABadPayloadIsLoggedAndDropped) {
    test::MosquittoBroker broker;
    KAVLO_START_BROKER(broker);
    FilePreferenceStore prefs(dir / "prefs.json");
    MqttPushService push(SettingsFor(broker), prefs, tasks);
    Received received;
    received.Listen(push);
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.tokens.empty(); }));

    // Started once the service is connected, so the count below holds only errors from the
    // payloads.
    LogRecorder log;
    PushPublisher publisher(SettingsFor(broker));
    const std::string topic = SettingsFor(broker).TokenTopic(push.token());
    // PublishRaw sends these texts although Publish would not produce them, so each one gets
    // through to the service's own parsing.
    for (const std::string payload :
         {"", "story=abc", "[\"story\"]", R"({"from":"x","data":{"story":5}})",
          R"({"data":{"story":"abc"}})"})
        ASSERT_TRUE(publisher.PublishRaw(topic, payload).Ok());
    // A good message sent last serves as the marker: its arrival is taken as the sign that the
    // five before it have been dealt with.
    ASSERT_TRUE(publisher.Publish(push.token(), StoryMessage("after")).Ok());
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.messages.empty(); }));
    EXPECT_EQ(received.messages, std::vector<PushMessage>{StoryMessage("after")})
        << "the connection outlives bad payloads";
    const auto errors = log.Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 5u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with that text.
    for (const auto& line : errors)
        EXPECT_EQ(line.rfind("Dropped a push message on " + topic, 0), 0u) << line;
}

TEST_F(PushWithBroker, TheTokenIsKeptAcrossRestartsAndMessagesSentMeanwhileArrive) {
    test::MosquittoBroker broker;
    KAVLO_START_BROKER(broker);
    std::string token;
    {
        // The inner block ends the first run: the service goes first, then the store, and only
        // then is the same file opened again.
        FilePreferenceStore prefs(dir / "prefs.json");
        MqttPushService push(SettingsFor(broker), prefs, tasks);
        Received received;
        received.Listen(push);
        ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.tokens.empty(); }));
        token = received.tokens[0];
    }
    // The app is off: the broker keeps the message for its session.
    ASSERT_TRUE(PushPublisher(SettingsFor(broker)).Publish(token, StoryMessage("while-off")).Ok());

    FilePreferenceStore prefs(dir / "prefs.json");
    MqttPushService push(SettingsFor(broker), prefs, tasks);
    // Holds straight after construction, before any connection, because the token is read from the
    // store.
    EXPECT_EQ(push.token(), token);
    // The message arrives before anyone listens; it waits for the first handler.
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return push.Subscribed(); }));
    // Keeps draining with no handler added, so that the waiting message can come in first. Adding
    // the handler at once might leave that path untested.
    RunMainUntil(
        tasks, [] { return false; }, 300ms);
    Received received;
    received.Listen(push);
    ASSERT_TRUE(RunMainUntil(
        tasks, [&] { return !received.tokens.empty() && !received.messages.empty(); }));
    // Whole lists are compared, so a token or message delivered twice would fail as well.
    EXPECT_EQ(received.tokens, std::vector<std::string>{token});
    EXPECT_EQ(received.messages, std::vector<PushMessage>{StoryMessage("while-off")});
}

TEST_F(PushWithBroker, ReconnectsAfterTheBrokerRestarts) {
    test::MosquittoBroker broker;
    KAVLO_START_BROKER(broker);
    FilePreferenceStore prefs(dir / "prefs.json");
    LogRecorder log;
    MqttPushService push(SettingsFor(broker), prefs, tasks);
    Received received;
    received.Listen(push);
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.tokens.empty(); }));

    broker.Stop();
    // The loss has to be noticed first. Otherwise the later wait for Subscribed could be met by
    // the old connection's state.
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !push.Subscribed(); }));
    RunMainUntil(
        tasks, [] { return false; }, 2500ms);  // a few failed retries
    std::string why;
    ASSERT_TRUE(broker.Restart(why)) << why;
    // The next attempt may be a full reconnect delay away, so this wait is longer than the
    // default.
    ASSERT_TRUE(RunMainUntil(
        tasks, [&] { return push.Subscribed(); }, 20s));
    ASSERT_TRUE(
        PushPublisher(SettingsFor(broker)).Publish(std::nullopt, StoryMessage("back")).Ok());
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.messages.empty(); }));
    EXPECT_EQ(received.messages, std::vector<PushMessage>{StoryMessage("back")});
    // The service subscribes again after the restart, but handlers that already have the token are
    // not called with it a second time.
    EXPECT_EQ(received.tokens.size(), 1u) << "the token is issued once";
    // The recorder has been running since before the service was made, so this one line covers the
    // lost connection and all failed retries together.
    EXPECT_EQ(log.Count(LogLevel::Error), 1u) << "one error line for the outage";
    EXPECT_TRUE(log.Contains("Push messaging connected to mqtt://127.0.0.1:"));
}

TEST_F(PushWithBroker, ConnectsWhenTheBrokerComesUpAfterTheApp) {
    test::MosquittoBroker broker;
    // Settles the port while no broker is running, so that the settings can already name it and
    // the first attempts fail.
    broker.ReservePort();
    FilePreferenceStore prefs(dir / "prefs.json");
    LogRecorder log;
    MqttPushService push(SettingsFor(broker), prefs, tasks);
    Received received;
    received.Listen(push);
    // Longer than the minimum delay of 1 second, which leaves time for a first attempt and a retry
    // before the broker exists.
    RunMainUntil(
        tasks, [] { return false; }, 1500ms);
    EXPECT_TRUE(received.tokens.empty());
    KAVLO_START_BROKER(broker);
    ASSERT_TRUE(RunMainUntil(
        tasks, [&] { return !received.tokens.empty(); }, 20s));
    EXPECT_LE(log.Count(LogLevel::Error), 1u);
}

TEST_F(PushWithBroker, ALoginIsCheckedAndItsPasswordNeverLogged) {
    test::MosquittoBroker::Options options;
    options.username = "reader";
    options.password = "pw-Secret-1";
    test::MosquittoBroker broker(options);
    KAVLO_START_BROKER(broker);
    // Covers both logins below, the refused one and the accepted one, since the password checks at
    // the end look at everything logged.
    LogRecorder log;
    {
        // The two services use separate preference files, so the second doesn't take over a token
        // from the first.
        FilePreferenceStore prefs(dir / "wrong.json");
        PushSettings wrong = SettingsFor(broker);
        wrong.username = "reader";
        wrong.password = "pw-Wrong-2";
        MqttPushService push(wrong, prefs, tasks);
        // A refused login calls no handler, so the log line is the thing to wait for.
        ASSERT_TRUE(RunMainUntil(tasks, [&] { return log.Contains("not authorised"); }))
            << broker.LogText();
        EXPECT_FALSE(push.Subscribed());
        // Refused is a different result from Unavailable: the broker was reached and turned the
        // login down. Leaving out the user name gives the same result.
        EXPECT_EQ(PushPublisher(wrong).Publish(std::nullopt, StoryMessage("x")).code,
                  PushErrorCode::Refused);
        PushSettings anonymous = SettingsFor(broker);
        EXPECT_EQ(PushPublisher(anonymous).Publish(std::nullopt, StoryMessage("x")).code,
                  PushErrorCode::Refused);
    }
    FilePreferenceStore prefs(dir / "right.json");
    PushSettings right = SettingsFor(broker);
    right.username = "reader";
    right.password = "pw-Secret-1";
    MqttPushService push(right, prefs, tasks);
    Received received;
    received.Listen(push);
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.tokens.empty(); }));
    ASSERT_TRUE(PushPublisher(right).Publish(push.token(), StoryMessage("signed-in")).Ok());
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.messages.empty(); }));
    EXPECT_EQ(received.messages[0], StoryMessage("signed-in"));
    EXPECT_FALSE(log.Contains("pw-Secret-1"));
    EXPECT_FALSE(log.Contains("pw-Wrong-2"));
}

TEST_F(PushWithBroker, OverTlsTheBrokerCertificateIsVerified) {
    test::TempDir certs;
    std::string why;
    // Making certificates can fail on some machines. With CI set that counts as a failure,
    // elsewhere the test is skipped. Both macros return from the test, so nothing below runs
    // without the files.
    if (!test::MosquittoBroker::MakeCertificates(certs.path(), why)) {
        if (std::getenv("CI")) FAIL() << why;
        GTEST_SKIP() << why;
    }
    test::MosquittoBroker::Options options;
    options.certFile = (certs / "server.crt").string();
    options.keyFile = (certs / "server.key").string();
    test::MosquittoBroker broker(options);
    KAVLO_START_BROKER(broker);
    PushSettings tls = SettingsFor(broker);
    tls.tls = true;
    // Naming the authority that signed the server's certificate is what lets verification succeed.
    tls.caFile = (certs / "ca.crt").string();

    FilePreferenceStore prefs(dir / "prefs.json");
    MqttPushService push(tls, prefs, tasks);
    Received received;
    received.Listen(push);
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.tokens.empty(); })) << broker.LogText();
    ASSERT_TRUE(PushPublisher(tls).Publish(push.token(), StoryMessage("sealed")).Ok());
    ASSERT_TRUE(RunMainUntil(tasks, [&] { return !received.messages.empty(); }));
    EXPECT_EQ(received.messages[0], StoryMessage("sealed"));

    // A broker whose certificate the trusted authorities did not sign is not spoken to.
    test::TempDir otherCerts;
    ASSERT_TRUE(test::MosquittoBroker::MakeCertificates(otherCerts.path(), why)) << why;
    // Differs from the working settings in the authority alone, so a failure here comes from
    // verifying the certificate. The checks accept any error, as long as the message does not
    // count as sent.
    PushSettings untrusting = tls;
    untrusting.caFile = (otherCerts / "ca.crt").string();
    EXPECT_NE(PushPublisher(untrusting).Publish(std::nullopt, StoryMessage("x"), 3s).code,
              PushErrorCode::None);
    // Speaking plain MQTT to the TLS port must fail too, with no silent success.
    PushSettings plain = SettingsFor(broker);
    EXPECT_NE(PushPublisher(plain).Publish(std::nullopt, StoryMessage("x"), 3s).code,
              PushErrorCode::None);

    // A trusted certificate made out to another host is refused too.
    test::TempDir elsewhere;
    ASSERT_TRUE(test::MosquittoBroker::MakeCertificates(elsewhere.path(), why, "10.9.8.7")) << why;
    test::MosquittoBroker::Options otherHost;
    otherHost.certFile = (elsewhere / "server.crt").string();
    otherHost.keyFile = (elsewhere / "server.key").string();
    test::MosquittoBroker impostor(otherHost);
    KAVLO_START_BROKER(impostor);
    PushSettings toImpostor = SettingsFor(impostor);
    toImpostor.tls = true;
    toImpostor.caFile = (elsewhere / "ca.crt").string();
    EXPECT_NE(PushPublisher(toImpostor).Publish(std::nullopt, StoryMessage("x"), 3s).code,
              PushErrorCode::None);
}

}  // namespace
}  // namespace kavlo
